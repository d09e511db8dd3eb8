/*
 * Each override sorts its call into a scripted_call kind, has answer() look for a matching rule,
 * and passes that rule with the real call, wrapped in a lambda, to answered(), which makes the
 * call or fails it. The counts behind `nth` last as long as the object, one for each kind. Links
 * and renames are also noted in publishing_ before they are answered, so failed attempts stand
 * there too.
 */
#include "support/scripted_system.h"

#include <cerrno>
#include <cstring>

// The first matching rule in the list wins, so a rule for one `nth` must stand ahead of a rule for
// the same call with nth 0, or it is not reached. The pointer stays good because rules_ is not
// changed after construction.
const scripted_rule* scripted_system::answer(scripted_call call)
{
    // Counted even where no rule matches: a rule with nth 2 answers the second call of its kind,
    // whatever answered the first.
    const int count = ++counts_[static_cast<std::size_t>(call)];
    for (const scripted_rule& rule : rules_) {
        if (rule.call == call && (rule.nth == 0 || rule.nth == count)) {
            if (rule.before) {
                rule.before();
            }
            return &rule;
        }
    }
    return nullptr;
}

namespace {

// The system's answer, or the rule's: -1 with its error, the call made first
// where the rule says so.
template <typename Call> int answered(const scripted_rule* rule, Call call)
{
    // A rule without an error still lets the call through, so it can serve for its `before` or its
    // file system type alone.
    if (rule == nullptr || rule->error == 0) {
        return call();
    }
    if (rule->made) {
        call();
    }
    // Set after the call, which may change errno itself.
    errno = rule->error;
    return -1;
}

}  // namespace

int scripted_system::lstat(const char* name, struct stat& status)
{
    return answered(answer(scripted_call::lstat), [&] { return output_system::lstat(name, status); });
}

int scripted_system::open(const char* path, int flags, mode_t mode)
{
    // O_TMPFILE contains the bit of O_DIRECTORY, so the whole mask is compared; a plain directory
    // open would otherwise match.
    const bool unnamed = (flags & O_TMPFILE) == O_TMPFILE;
    const bool entry = std::strncmp(path, "/proc/self/fd/", 14) == 0;
    const scripted_rule* const rule = unnamed ? answer(scripted_call::open_unnamed)
                                      : entry ? answer(scripted_call::open_entry)
                                              : nullptr;
    // Other opens have no rule and are not counted.
    return answered(rule, [&] { return output_system::open(path, flags, mode); });
}

int scripted_system::duplicate(int descriptor)
{
    return answered(answer(scripted_call::duplicate), [&] { return output_system::duplicate(descriptor); });
}

int scripted_system::fstat(int descriptor, struct stat& status)
{
    return answered(answer(scripted_call::fstat), [&] { return output_system::fstat(descriptor, status); });
}

int scripted_system::fstatfs(int descriptor, struct statfs& system)
{
    const scripted_rule* const rule = answer(scripted_call::fstatfs);
    const int result = answered(rule, [&] { return output_system::fstatfs(descriptor, system); });
    // Only a successful answer is altered; the other fields stay the real ones.
    if (result == 0 && rule != nullptr && rule->file_system_type != 0) {
        system.f_type = rule->file_system_type;
    }
    return result;
}

int scripted_system::close(int descriptor)
{
    return answered(answer(scripted_call::close), [&] { return output_system::close(descriptor); });
}

int scripted_system::linkat(int from_directory, const char* from, int to_directory, const char* to, int flags)
{
    scripted_call call = scripted_call::link_name;
    if ((flags & AT_EMPTY_PATH) != 0) {
        call = scripted_call::link_descriptor;
    } else if (std::strncmp(from, "/proc/self/fd/", 14) == 0) {
        call = scripted_call::link_entry;
    }
    publishing_.emplace_back(call == scripted_call::link_name         ? "link name"
                             : call == scripted_call::link_descriptor ? "link descriptor"
                                                                      : "link entry");
    return answered(answer(call), [&] { return output_system::linkat(from_directory, from, to_directory, to, flags); });
}

int scripted_system::renameat2(const char* from, const char* to, unsigned flags)
{
    const bool no_replace = (flags & RENAME_NOREPLACE) != 0;
    publishing_.emplace_back(no_replace ? "rename no replace" : "rename");
    return answered(answer(no_replace ? scripted_call::rename_no_replace : scripted_call::rename),
                    [&] { return output_system::renameat2(from, to, flags); });
}
