// The file system as the template output reaches it (output/output_system.h),
// with some of its answers scripted: calls that fail as they would on a file
// system without unnamed files, links or renames, or on a full disk at the
// close; and work done just before a call, as someone racing the tool would
// do it.  Every other call, and every call a rule lets through, is the
// system's own, on real files.
#pragma once

#include <fcntl.h>

#include <functional>
#include <string>
#include <vector>

#include "output/output_system.h"

// The calls a rule can answer; opens and links by what they are for.
enum class scripted_call {
    lstat,
    open_unnamed,  // open(O_TMPFILE)
    open_entry,    // open of a /proc/self/fd entry
    duplicate,
    fstat,
    fstatfs,
    close,
    link_entry,         // linkat from a /proc/self/fd entry
    link_descriptor,    // linkat(AT_EMPTY_PATH)
    link_name,          // linkat from a name
    rename_no_replace,  // renameat2(RENAME_NOREPLACE)
    rename,             // renameat2 that may replace
};

// What a rule does to the calls it matches: the `nth` of them (1 the first),
// or every one where nth is 0.
struct scripted_rule {
    scripted_call call;
    int error = 0;      // the call fails with it: not made, or made first where `made`
    bool made = false;  // (a close that fails is made all the same)
    int nth = 0;
    long file_system_type = 0;       // fstatfs: answered with this type, where not 0
    std::function<void()> before{};  // runs just before the call, where given
};

class scripted_system final : public output_system {
public:
    explicit scripted_system(std::vector<scripted_rule> rules) : rules_(std::move(rules)) {}
    ~scripted_system() = default;
    scripted_system(const scripted_system&) = delete;
    scripted_system& operator=(const scripted_system&) = delete;

    int lstat(const char* name, struct stat& status) override;
    int open(const char* path, int flags, mode_t mode) override;
    int duplicate(int descriptor) override;
    int fstat(int descriptor, struct stat& status) override;
    int fstatfs(int descriptor, struct statfs& system) override;
    int close(int descriptor) override;
    int linkat(int from_directory, const char* from, int to_directory, const char* to, int flags) override;
    int renameat2(const char* from, const char* to, unsigned flags) override;

    // The links and renames made or tried, in their order, by their words
    // ("link entry", "rename no replace", ...): the way the template took.
    const std::vector<std::string>& publishing() const { return publishing_; }

private:
    // Counts the call, runs what comes before it and gives the rule that
    // answers it, or nullptr where the system does.
    const scripted_rule* answer(scripted_call call);

    std::vector<scripted_rule> rules_;
    std::vector<int> counts_ = std::vector<int>(static_cast<std::size_t>(scripted_call::rename) + 1, 0);
    std::vector<std::string> publishing_;
};
