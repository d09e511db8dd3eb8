// The ways to a name, tried in process on real files, with the file system's
// answers scripted (support/scripted_system.h): every way a template reaches
// its name where the file system lacks what the ways before need, every
// failure on the way, and the races someone may run against it.  Each case
// holds the result, what was told, the links and renames tried and what the
// directory holds afterwards: the template and nothing else, or nothing but
// what stood there.
#include <gtest/gtest.h>
#include <linux/magic.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "model/pcx_model.h"
#include "output/template_output.h"
#include "support/process.h"
#include "support/scripted_system.h"
#include "support/told_report.h"

namespace {

// The file systems the ways are for, as the calls they fail tell them.
const std::vector<scripted_rule> WITHOUT_UNNAMED_FILES = {{.call = scripted_call::open_unnamed, .error = EOPNOTSUPP}};

// `rules` with `more`, which come first: a call is answered by the first
// rule that matches it.
std::vector<scripted_rule> with(const std::vector<scripted_rule>& rules, std::vector<scripted_rule> more)
{
    more.insert(more.end(), rules.begin(), rules.end());
    return more;
}

// FAT and its kin: no unnamed files, no links (EPERM, on a file system of
// their type), renames that never replace.
const std::vector<scripted_rule> FAT =
    with(WITHOUT_UNNAMED_FILES, {{.call = scripted_call::link_entry, .error = EPERM},
                                 {.call = scripted_call::link_descriptor, .error = EPERM},
                                 {.call = scripted_call::fstatfs, .file_system_type = MSDOS_SUPER_MAGIC}});
// The FUSE driver of FAT: no rename that never replaces either.
const std::vector<scripted_rule> FUSE_FAT = with(FAT, {{.call = scripted_call::rename_no_replace, .error = EINVAL}});
// No rename at all: the template is written in place.
const std::vector<scripted_rule> NO_RENAMES = with(FUSE_FAT, {{.call = scripted_call::rename, .error = EINVAL}});

// The hidden file beside the output in `directory`, or "".
std::string hidden_file(const std::string& directory)
{
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
        if (entry.path().filename().string().rfind(".pcx-template-", 0) == 0) {
            return entry.path().string();
        }
    }
    return "";
}

}  // namespace

TEST(WaysToAName, EachWayFailureAndRaceEndsAsItShould)
{
    const temp_dir dir;
    const std::string name = dir / "out.pcx";
    picture drawing = blank_picture(40, 30, 0);
    drawing.set(20, 15, 1);
    const bytes made = pcx_file(drawing);
    const bytes foreign = {'m', 'i', 'n', 'e'};
    const std::string size = std::to_string(made.size());
    // Someone else's file, put under the output's name, or in place of the
    // hidden file, just before a call.
    const auto put_foreign_under_name = [&] { write_file(name, foreign); };
    const auto put_foreign_under_hidden_name = [&] {
        const std::string staged = dir / "staged";
        write_file(staged, foreign);
        std::rename(staged.c_str(), hidden_file(dir.path()).c_str());
    };
    struct way_case {
        const char* what;
        std::vector<scripted_rule> rules;
        output_result result;
        std::string told;
        std::vector<std::string> publishing{};
        // Where someone else's file stands afterwards, alone: under the
        // output's name, or the hidden one's (which begins so); nowhere where
        // none was put.
        const char* foreign_under = nullptr;
    };
    const way_case cases[] = {
        // The ways, each where the ones before it are not supported.
        {"an unnamed file, linked through /proc", {}, output_result::written, "written " + size + ";", {"link entry"}},
        {"a hidden file, linked through /proc",
         WITHOUT_UNNAMED_FILES,
         output_result::written,
         "written " + size + ";",
         {"link entry"}},
        {"without /proc or the kernel's leave to link a descriptor: by the hidden name",
         {{.call = scripted_call::open_entry, .error = ENOENT},
          {.call = scripted_call::link_descriptor, .error = ENOENT}},
         output_result::written,
         "written " + size + ";",
         {"link descriptor", "link descriptor", "link name"}},
        {"FAT: a rename that never replaces",
         FAT,
         output_result::written,
         "written " + size + ";",
         {"link entry", "rename no replace"}},
        {"FUSE FAT: a rename to a name checked free",
         FUSE_FAT,
         output_result::written,
         "written " + size + ";",
         {"link entry", "rename no replace", "rename"}},
        {"no renames at all: in place",
         NO_RENAMES,
         output_result::written,
         "written " + size + ";",
         {"link entry", "rename no replace", "rename"}},
        // Failures, each the end of the writing: what is refused is not
        // taken for a way that is not supported.
        {"unnamed files refused",
         {{.call = scripted_call::open_unnamed, .error = EACCES}},
         output_result::not_created,
         "not created: Permission denied;"},
        {"a link refused on a file system that has links",
         with(WITHOUT_UNNAMED_FILES, {{.call = scripted_call::link_entry, .error = EPERM}}),
         output_result::not_created,
         "not created: Operation not permitted;",
         {"link entry"}},
        {"a rename refused on FAT",
         with(FAT, {{.call = scripted_call::rename_no_replace, .error = EACCES}}),
         output_result::not_created,
         "not created: Permission denied;",
         {"link entry", "rename no replace"}},
        {"no descriptor to keep the file by",
         {{.call = scripted_call::open_entry, .error = EMFILE}, {.call = scripted_call::duplicate, .error = EMFILE}},
         output_result::not_created,
         "not created: Too many open files;"},
        {"the close fails",
         {{.call = scripted_call::close, .error = EIO, .made = true, .nth = 1}},
         output_result::write_failed,
         "close failed: Input/output error;"},
        {"the close of the hidden file fails",
         with(WITHOUT_UNNAMED_FILES, {{.call = scripted_call::close, .error = EIO, .made = true, .nth = 1}}),
         output_result::write_failed, "close failed: Input/output error;"},
        {"the close fails in place",
         with(NO_RENAMES, {{.call = scripted_call::close, .error = EIO, .made = true, .nth = 3}}),
         output_result::write_failed,
         "close failed: Input/output error;",
         {"link entry", "rename no replace", "rename"}},
        {"the examination cannot be made",
         {{.call = scripted_call::fstat, .error = EIO, .nth = 2}},
         output_result::not_created,
         ""},
        // Races: someone else's file is never replaced, never removed and
        // never reported as the template.
        {"a file put under the name before the link",
         {{.call = scripted_call::link_entry, .before = put_foreign_under_name}},
         output_result::not_created,
         "not created: File exists;",
         {"link entry"},
         "out.pcx"},
        {"a file put under the name before the hidden name's link",
         {{.call = scripted_call::open_entry, .error = ENOENT},
          {.call = scripted_call::link_descriptor, .error = ENOENT},
          {.call = scripted_call::link_name, .before = put_foreign_under_name}},
         output_result::not_created,
         "not created: File exists;",
         {"link descriptor", "link descriptor", "link name"},
         "out.pcx"},
        {"a file put under the name before FAT's rename",
         with(FAT, {{.call = scripted_call::rename_no_replace, .before = put_foreign_under_name}}),
         output_result::not_created,
         "not created: File exists;",
         {"link entry", "rename no replace"},
         "out.pcx"},
        {"a file put under the name before the check for a free name",
         with(FUSE_FAT, {{.call = scripted_call::lstat, .nth = 2, .before = put_foreign_under_name}}),
         output_result::not_created,
         "not created: File exists;",
         {"link entry", "rename no replace"},
         "out.pcx"},
        {"the hidden file replaced before its rename",
         with(FAT, {{.call = scripted_call::link_entry, .error = EPERM, .before = put_foreign_under_hidden_name}}),
         output_result::not_created,
         "not created;",
         {"link entry"},
         ".pcx-template-"},
    };
    for (const way_case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(dir.path());
        std::filesystem::create_directory(dir.path());
        scripted_system system(c.rules);
        told_report report;
        EXPECT_EQ(write_template(name.c_str(), made_contents(made), report, system), c.result);
        EXPECT_EQ(report.told, c.told);
        EXPECT_EQ(system.publishing(), c.publishing);
        std::map<std::string, bytes> left = directory_contents(dir.path());
        if (c.result == output_result::written) {
            EXPECT_EQ(left, (std::map<std::string, bytes>{{"out.pcx", made}}));
        } else if (c.foreign_under != nullptr) {
            ASSERT_EQ(left.size(), 1U);
            EXPECT_EQ(left.begin()->first.rfind(c.foreign_under, 0), 0U) << left.begin()->first;
            EXPECT_EQ(left.begin()->second, foreign);
        } else {
            EXPECT_TRUE(left.empty());
        }
    }
}
