/*
 * Prints the library's own wording to standard output through fixed local buffers, and turns an
 * outcome that made no template into the exit status the run ends with.
 */
#include "tool/outcome_words.h"

#include <array>
#include <cstdio>

void print_summary(const pcx_template_summary& summary)
{
    std::array<char, 128> line{};  // four numbers of at most 11 characters and 45 of words
    pcx_template_summary_line(&summary, line.data(), line.size());
    std::fputs(line.data(), stdout);
}

exit_status print_why_not_made(pcx_template_outcome outcome, const pcx_template_summary& summary)
{
    std::array<char, 256> message{};
    pcx_template_message(outcome, &summary, message.data(), message.size());
    std::fputs(message.data(), stdout);
    return outcome_exit_status(outcome);
}
