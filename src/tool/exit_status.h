// The tool's exit statuses, the one table of them.
#pragma once

constexpr int STATUS_WRITTEN = 0;           // template written and found non-empty
constexpr int STATUS_NO_INPUT = 1;          // no canvas memory, usage text, input too small or not loaded
constexpr int STATUS_OUTPUT_FAILED = 2;     // output not created, failed its examination, moved, or empty
constexpr int STATUS_WRITE_FAILED = 3;      // a write into the output, or its close, failed
constexpr int STATUS_DECODE_BASE = 128;     // plus the reader's negative result: 127 refused, 126 too large
constexpr int STATUS_BAD_AREA_COUNT = 128;  // no areas, or more than MAX_AREAS
