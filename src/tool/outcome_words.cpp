#include "tool/outcome_words.h"

#include <array>
#include <cstdio>

void print_summary(const pcx_template_summary& summary)
{
    std::printf("%d areas found on canvas rows %d-%d, background %d\n", summary.areas, summary.first_row,
                summary.last_row, summary.background);
}

exit_status print_why_not_made(pcx_template_outcome outcome, const pcx_template_summary& summary)
{
    std::array<char, 256> message{};
    pcx_template_message(outcome, &summary, message.data(), message.size());
    std::fputs(message.data(), stdout);
    return outcome_exit_status(outcome);
}
