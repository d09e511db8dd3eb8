// The batch program's decisions that are the list's alone, in process: the
// template names it gives, and which drawings the list decides before any is
// made.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "batch/batch_command.h"
#include "batch/batch_run.h"

// Checks two functions by direct calls, each against a table of cases, with no drawing file
// created or opened. The first table maps a drawing's name to its template's name, or to nullopt
// where it has none. The second gives whole lists and expects one outcome for each drawing, in the
// list's order; its clashes follow from the naming rule of the first.
TEST(BatchList, TemplateNamesFromTheDrawingsOwnFileName)
{
    // The name is cut where the extension is found and what follows is dropped, so house.pcx and
    // house.pcx.old both give house-tpl.pcx.
    const std::pair<const char*, std::optional<std::string>> names[] = {
        {"house.pcx", "house-tpl.pcx"},
        {"HOUSE.PCX", "HOUSE-tpl.pcx"},
        {"house.pcx.old", "house-tpl.pcx"},
        {"a.PCX.pcx", "a.PCX-tpl.pcx"},  // the first ".pcx" before any ".PCX"
        {"scans.pcx/a.pcx", "scans.pcx/a-tpl.pcx"},
        {"scans.pcx/notes", std::nullopt},  // a folder's name never decides
        {"drawing.png", std::nullopt},
        {"/abs/olute.pcx", "/abs/olute-tpl.pcx"},
    };
    for (const auto& [drawing, expected] : names) {
        EXPECT_EQ(drawing_template_name(drawing), expected) << drawing;
    }
}

TEST(BatchList, DrawingsTheListSettlesBeforeAnyIsMade)
{
    struct list_case {
        const char* what;
        std::vector<std::string> drawings;
        std::vector<std::pair<drawing_end, std::string>> decided;  // an empty line: left to its job
    };
    // The failed here is only a filler: with an empty line the end is not compared.
    const std::pair<drawing_end, std::string> JOB = {drawing_end::failed, ""};
    // A template is skipped even when listed before its drawing, so one forward pass that looks
    // only at earlier names would not do. Of two drawings with one template name, the first keeps
    // its job.
    const list_case cases[] = {
        {"drawings of their own", {"a.pcx", "b.pcx", "notes.txt"}, {JOB, JOB, JOB}},
        {"a drawing that is another's template, after it",
         {"a.pcx", "a-tpl.pcx"},
         {JOB, {drawing_end::skipped, "a-tpl.pcx: skipped, the template of a.pcx"}}},
        {"a drawing that is another's template, before it",
         {"a-tpl.pcx", "a.pcx"},
         {{drawing_end::skipped, "a-tpl.pcx: skipped, the template of a.pcx"}, JOB}},
        {"two drawings of one template name",
         {"house.pcx", "house.pcx.old"},
         {JOB, {drawing_end::failed, "house.pcx.old: its template is that of house.pcx too, which comes first"}}},
        {"one drawing named twice",
         {"a.pcx", "a.pcx"},
         {JOB, {drawing_end::failed, "a.pcx: its template is that of a.pcx too, which comes first"}}},
        {"in folders of their own", {"one/a.pcx", "two/a.pcx"}, {JOB, JOB}},
    };
    for (const list_case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<drawing_outcome> decided = decided_by_the_list(c.drawings);
        // Stops the test on a wrong count, since the loop below indexes both vectors by k.
        ASSERT_EQ(decided.size(), c.decided.size());
        for (std::size_t k = 0; k < decided.size(); ++k) {
            EXPECT_EQ(decided[k].line, c.decided[k].second) << k;
            if (!c.decided[k].second.empty()) {
                EXPECT_EQ(decided[k].end, c.decided[k].first) << k;
            }
        }
    }
}
