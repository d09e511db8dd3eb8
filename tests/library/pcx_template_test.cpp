// The library through its C face, as a program linked to the shared library
// calls it: each outcome as the tool ends, byte for byte, and many threads at
// once.
#include "pcx_template.h"

#include <gtest/gtest.h>
#include <malloc.h>
#include <pthread.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "model/pcx_model.h"
#include "source_location.h"
#include "support/process.h"
#include "tool_location.h"

namespace {

struct made_template {
    pcx_template_outcome outcome = PCX_TEMPLATE_NO_CANVAS;
    pcx_template_summary summary{};
    bytes file;

    bool operator==(const made_template& other) const
    {
        return outcome == other.outcome && summary.areas == other.summary.areas &&
               summary.first_row == other.summary.first_row && summary.last_row == other.summary.last_row &&
               summary.background == other.summary.background && file == other.file;
    }
};

// The template of `input`, made on the thread's own context, or on `context`
// where one is given.
made_template make(const bytes& input, pcx_template_context* context = nullptr)
{
    made_template made;
    std::uint8_t* template_bytes = nullptr;
    std::size_t length = 0;
    const auto size = static_cast<std::uint32_t>(input.size());
    made.outcome = context != nullptr
                       ? pcx_template_make_with(context, input.data(), size, &made.summary, &template_bytes, &length)
                       : pcx_template_make(input.data(), size, &made.summary, &template_bytes, &length);
    if (template_bytes != nullptr) {
        made.file.assign(template_bytes, template_bytes + length);
    }
    pcx_template_free(template_bytes);
    return made;
}

std::string message(const made_template& made)
{
    const int length = pcx_template_message(made.outcome, &made.summary, nullptr, 0);
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    pcx_template_message(made.outcome, &made.summary, text.data(), text.size());
    text.resize(static_cast<std::size_t>(length));
    return text;
}

// The pictures the tool is held to: the shipped examples and every named
// fuzzing seed (refused, oversized, truncated, padded, the fills that use up
// their budget, 64, 65 and 255 areas), and the smallest and too small.
std::vector<std::pair<std::string, bytes>> pictures()
{
    std::vector<std::pair<std::string, bytes>> found;
    for (const char* folder : {"examples", "fuzz/corpus"}) {
        for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(SOURCE_LOCATION) / folder)) {
            if (entry.path().extension() == ".pcx") {
                found.emplace_back(entry.path().filename().string(), read_file(entry.path().string()));
            }
        }
    }
    std::sort(found.begin(), found.end());
    bytes smallest = pcx_header_bytes(pcx_window(4, 4));
    smallest.resize(896, 1);
    found.emplace_back("896 bytes", smallest);
    smallest.pop_back();
    found.emplace_back("895 bytes", smallest);
    return found;
}

}  // namespace

TEST(Library, GivesWhatTheToolGives)
{
    const temp_dir dir;
    for (const auto& [name, input] : pictures()) {
        SCOPED_TRACE(name);
        write_file(dir / "in.pcx", input);
        std::filesystem::remove(dir / "out.pcx");
        const outcome tool = run_tool_process({"pcx-template", "in.pcx", "out.pcx"}, {.directory = dir.path()});
        const made_template made = make(input);
        EXPECT_EQ(pcx_template_exit_status(made.outcome), tool.status);
        std::string printed;
        if (made.outcome == PCX_TEMPLATE_MADE || made.outcome == PCX_TEMPLATE_BAD_AREA_COUNT) {
            printed = std::to_string(made.summary.areas) + " areas found on canvas rows " +
                      std::to_string(made.summary.first_row) + "-" + std::to_string(made.summary.last_row) +
                      ", background " + std::to_string(made.summary.background) + "\n";
        }
        printed += message(made);
        if (made.outcome == PCX_TEMPLATE_MADE) {
            EXPECT_EQ(made.file, read_file(dir / "out.pcx"));
            printed += "Template written to out.pcx file, size " + std::to_string(made.file.size()) + " bytes.\n";
        } else {
            EXPECT_TRUE(made.file.empty());
        }
        EXPECT_EQ(printed, tool.out);
    }
}

TEST(Library, CanvasFromTheHeapGivesTheSameTemplates)
{
    // Built as the WebAssembly build is, with the canvas an aligned block of
    // the heap instead of a mapping: every picture gives the same.
    const temp_dir dir;
    for (const auto& [name, input] : pictures()) {
        SCOPED_TRACE(name);
        write_file(dir / "in.pcx", input);
        const outcome mapped = run_program({LIBRARY_PROBE_LOCATION, dir / "in.pcx", dir / "mapped.pcx"});
        const outcome plain = run_program({PLAIN_CANVAS_PROBE_LOCATION, dir / "in.pcx", dir / "plain.pcx"});
        ASSERT_EQ(mapped.status, 0);
        EXPECT_EQ(plain.status, 0);
        EXPECT_EQ(plain.out, mapped.out);
        EXPECT_TRUE(read_file(dir / "plain.pcx") == read_file(dir / "mapped.pcx"));
    }
}

TEST(Library, StatusesAndMessagesOfEveryOutcome)
{
    const pcx_template_summary sixty_five{65, 0, 0, 0};
    struct outcome_case {
        pcx_template_outcome outcome;
        int status;
        std::string message;
    };
    const outcome_case cases[] = {
        {PCX_TEMPLATE_MADE, 0, ""},
        {PCX_TEMPLATE_TOO_SMALL, 1, "Input file too small, probably no 256 color PCX.\n"},
        {PCX_TEMPLATE_REFUSED, 127,
         "PCX file load error -1.\nInput file must be 1 plane, 8 bits per pixel.\nMaximum size: 1280*800 pixels.\n"},
        {PCX_TEMPLATE_TOO_LARGE, 126,
         "PCX file load error -2.\nInput file must be 1 plane, 8 bits per pixel.\nMaximum size: 1280*800 pixels.\n"},
        {PCX_TEMPLATE_NO_CANVAS, 1, ""},
        {PCX_TEMPLATE_NO_MEMORY, 3, "Out of memory!\nPCX file data write error -1.\n"},
        {PCX_TEMPLATE_BAD_AREA_COUNT, 128, "Sorry, cannot create template file with 65 areas.\n"},
        {PCX_TEMPLATE_INVALID_ARGUMENT, 1,
         "pcx_template_make: file is NULL with a nonzero length, or template_bytes or template_length is NULL.\n"},
    };
    for (const outcome_case& c : cases) {
        SCOPED_TRACE(c.outcome);
        EXPECT_EQ(pcx_template_exit_status(c.outcome), c.status);
        made_template made;
        made.outcome = c.outcome;
        made.summary = sixty_five;
        EXPECT_EQ(message(made), c.message);
    }
    // Cut as snprintf cuts, and told whole.
    char cut[8];
    EXPECT_EQ(pcx_template_message(PCX_TEMPLATE_TOO_SMALL, nullptr, cut, sizeof cut), 49);
    EXPECT_STREQ(cut, "Input f");
    pcx_template_outcome unknown{};
    const int not_an_outcome = 99;
    std::memcpy(&unknown, &not_an_outcome, sizeof unknown);
    EXPECT_EQ(pcx_template_exit_status(unknown), -1);
    EXPECT_STREQ(pcx_template_version(), PCX_TEMPLATE_VERSION);
}

TEST(Library, NullArgumentsAreAnOutcome)
{
    // NULL where the call must read or write gives an outcome of its own, and
    // every output that is given is set as on any refusal: no bytes, a length
    // of 0, a summary of 0s.  Each call starts from values that show whether
    // it wrote.  A NULL summary is allowed, and so is a NULL file of length 0
    // (too small).
    const bytes house = read_file(std::string(SOURCE_LOCATION) + "/examples/house.pcx");
    const auto length = static_cast<std::uint32_t>(house.size());
    std::uint8_t left_over = 0;
    struct outputs {
        std::uint8_t* made;
        std::size_t size;
        pcx_template_summary summary;
    };
    struct call {
        const char* what;
        bool file, summary, made, size;
        std::uint32_t length;
    };
    const call calls[] = {
        {"no file", false, true, true, true, length},
        {"no file, no summary", false, false, true, true, 1},
        {"no room for the bytes", true, true, false, true, length},
        {"no room for the length", true, true, true, false, length},
        {"nothing but the file", true, false, false, false, length},
    };
    for (const call& c : calls) {
        SCOPED_TRACE(c.what);
        outputs given{&left_over, 77, {9, 8, 7, 6}};
        EXPECT_EQ(pcx_template_make(c.file ? house.data() : nullptr, c.length, c.summary ? &given.summary : nullptr,
                                    c.made ? &given.made : nullptr, c.size ? &given.size : nullptr),
                  PCX_TEMPLATE_INVALID_ARGUMENT);
        EXPECT_EQ(given.made, c.made ? nullptr : &left_over);
        EXPECT_EQ(given.size, c.size ? 0U : 77U);
        EXPECT_EQ(given.summary.areas, c.summary ? 0 : 9);
        EXPECT_EQ(given.summary.background, c.summary ? 0 : 6);
    }
    outputs given{&left_over, 77, {9, 8, 7, 6}};
    EXPECT_EQ(pcx_template_make(nullptr, 0, &given.summary, &given.made, &given.size), PCX_TEMPLATE_TOO_SMALL);
    EXPECT_EQ(given.made, nullptr);
    EXPECT_EQ(given.size, 0U);
    std::uint8_t* made = nullptr;
    std::size_t size = 0;
    EXPECT_EQ(pcx_template_make(house.data(), length, nullptr, &made, &size), PCX_TEMPLATE_MADE);
    EXPECT_GT(size, 0U);
    pcx_template_free(made);
}

TEST(Library, MemoryThatCannotBeHadUnderAnAddressSpaceLimit)
{
    // The largest picture, with one dot, in a program of its own: under a low
    // limit its thread's canvas cannot be had; under a higher one the canvas
    // is had but not the template's bytes (about 2 MB).  The same holds with
    // a context of the program's own, which cannot be had where the thread's
    // cannot.
    const temp_dir dir;
    const std::string largest = dir / "largest.pcx";
    picture image = blank_picture(1290, 810, 0);
    image.set(600, 400, 1);
    write_file(largest, pcx_file(image));
    const made_template expected = make(read_file(largest));
    ASSERT_EQ(expected.outcome, PCX_TEMPLATE_MADE);
    const std::string summary =
        std::to_string(expected.summary.areas) + " " + std::to_string(expected.summary.first_row) + " " +
        std::to_string(expected.summary.last_row) + " " + std::to_string(expected.summary.background) + " ";
    for (const bool own_context : {false, true}) {
        SCOPED_TRACE(own_context ? "a context of its own" : "the thread's context");
        bool no_canvas = false;
        bool no_memory = false;
        for (unsigned long kibibytes = 1024; kibibytes <= (64 << 10) && !(no_canvas && no_memory); kibibytes += 128) {
            std::vector<std::string> command = {LIBRARY_PROBE_LOCATION, largest};
            if (own_context) {
                command.insert(command.begin() + 1, "--context");
            }
            const outcome result = run_program(command, {.before = address_space_limit(kibibytes)});
            if (result.out == "4 1 0 0 0 0 0\n") {
                no_canvas = true;
            } else if (result.out == "5 3 " + summary + "0\nOut of memory!\nPCX file data write error -1.\n") {
                no_memory = true;
            } else if (result.out.rfind("0 0 ", 0) == 0) {
                break;  // enough memory for everything
            }
        }
        EXPECT_TRUE(no_canvas);
        EXPECT_TRUE(no_memory);
    }
}

TEST(Library, ACallAfterOthersGivesWhatItGivesAlone)
{
    // A thread's canvas is kept from call to call, emptied only where the
    // last call wrote: what any call leaves must be gone by the next.  Here
    // a picture as large as the canvas takes, a shorter one, one refused, one
    // too small and one of more areas than a template holds go before one whose
    // background is not 0, so that a byte the last call left at 0 anywhere
    // would be drawn matter to it.
    picture large = blank_picture(1290, 810, 0);
    for (int x = 4; x < 1286; x += 3) {
        large.set(x, 400, 9);
    }
    picture many = blank_picture(300, 300, 0);
    for (int i = 0; i < 100; ++i) {
        many.set(5 + (i % 10) * 25, 5 + (i / 10) * 25, 1);
    }
    bytes refused = pcx_file(blank_picture(20, 20, 0));
    refused[3] = 4;  // 4 bits per pixel
    picture small = blank_picture(60, 40, 3);
    small.set(30, 20, 7);
    const bytes last = pcx_file(small);
    picture shorter = blank_picture(60, 10, 0);
    shorter.set(30, 5, 9);
    const std::pair<bytes, pcx_template_outcome> before[] = {
        {pcx_file(large), PCX_TEMPLATE_MADE},
        {pcx_file(shorter), PCX_TEMPLATE_MADE},
        {refused, PCX_TEMPLATE_REFUSED},
        {bytes(500, 0), PCX_TEMPLATE_TOO_SMALL},
        {pcx_file(many), PCX_TEMPLATE_BAD_AREA_COUNT},
    };
    made_template alone;
    std::thread([&] { alone = make(last); }).join();
    ASSERT_EQ(alone.outcome, PCX_TEMPLATE_MADE);
    ASSERT_EQ(alone.summary.areas, 1);
    for (const auto& [first, ending] : before) {
        SCOPED_TRACE(ending);
        made_template earlier;
        made_template after;
        const bytes& input = first;  // a name of its own: clang before 16 lets no lambda capture a binding
        std::thread([&] {
            earlier = make(input);
            after = make(last);
        }).join();
        EXPECT_EQ(earlier.outcome, ending);
        EXPECT_TRUE(after == alone);
    }
}

TEST(Library, ManyThreadsAtOnceGiveWhatEachGivesAlone)
{
    const auto inputs = pictures();
    std::vector<made_template> alone;
    alone.reserve(inputs.size());
    for (const auto& picture : inputs) {
        alone.push_back(make(picture.second));
    }
    const unsigned threads = std::max(8U, std::thread::hardware_concurrency());
#if defined(__SANITIZE_THREAD__)
    constexpr int ROUNDS = 1;  // every access is checked: a round takes seconds
#else
    constexpr int ROUNDS = 3;
#endif
    set_cpu_limit(TEST_CPU_SECONDS * threads);
    std::vector<int> differing(threads, 0);
    std::vector<std::thread> running;
    for (unsigned t = 0; t < threads; ++t) {
        running.emplace_back([&, t] {
            // Each thread goes through the pictures in an order of its own.
            for (int round = 0; round < ROUNDS; ++round) {
                for (std::size_t i = 0; i < inputs.size(); ++i) {
                    const std::size_t k = (i * (t + 1) + t + static_cast<std::size_t>(round)) % inputs.size();
                    differing[t] += make(inputs[k].second) == alone[k] ? 0 : 1;
                }
            }
        });
    }
    for (std::thread& thread : running) {
        thread.join();
    }
    EXPECT_EQ(std::count(differing.begin(), differing.end(), 0), static_cast<std::ptrdiff_t>(threads));
}

TEST(Library, ContextsOfOnesOwnGiveWhatTheThreadsGives)
{
    // Two contexts of the caller's, taking the pictures in turns (each made
    // on what the picture two before left), one of them handed from thread
    // to thread as a pool would: each template is what the thread's own
    // context gives.
    const auto inputs = pictures();
    pcx_template_context* const contexts[] = {pcx_template_context_new(), pcx_template_context_new()};
    ASSERT_NE(contexts[0], nullptr);
    ASSERT_NE(contexts[1], nullptr);
    ASSERT_NE(contexts[0], contexts[1]);
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        SCOPED_TRACE(inputs[i].first);
        const bytes& input = inputs[i].second;
        const made_template alone = make(input);
        made_template with_context;
        if (i % 2 == 0) {
            with_context = make(input, contexts[0]);
        } else {
            std::thread([&] { with_context = make(input, contexts[1]); }).join();
        }
        EXPECT_TRUE(with_context == alone);
    }
    std::thread([&] { pcx_template_context_free(contexts[1]); }).join();
    pcx_template_context_free(contexts[0]);
    pcx_template_context_free(nullptr);
}

TEST(Library, ANullContextIsNoCanvas)
{
    // What pcx_template_context_new gives without memory, given on: the
    // outcome of a thread whose canvas cannot be had, with the outputs set as
    // on any refusal.  Arguments that are invalid are told first.
    const bytes house = read_file(std::string(SOURCE_LOCATION) + "/examples/house.pcx");
    const auto length = static_cast<std::uint32_t>(house.size());
    std::uint8_t left_over = 0;
    std::uint8_t* made = &left_over;
    std::size_t size = 77;
    pcx_template_summary summary{9, 8, 7, 6};
    EXPECT_EQ(pcx_template_make_with(nullptr, house.data(), length, &summary, &made, &size), PCX_TEMPLATE_NO_CANVAS);
    EXPECT_EQ(made, nullptr);
    EXPECT_EQ(size, 0U);
    EXPECT_EQ(summary.areas, 0);
    EXPECT_EQ(summary.background, 0);
    EXPECT_EQ(pcx_template_make_with(nullptr, house.data(), length, &summary, nullptr, &size),
              PCX_TEMPLATE_INVALID_ARGUMENT);
}

namespace {

// The process's address space, in pages, from /proc.
long mapped_pages()
{
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    statm >> pages;
    return pages;
}

void make_in_threads(const bytes& input, int batches, unsigned at_once)
{
    for (int batch = 0; batch < batches; ++batch) {
        std::vector<std::thread> running;
        for (unsigned t = 0; t < at_once; ++t) {
            running.emplace_back([&input] { make(input); });
        }
        for (std::thread& thread : running) {
            thread.join();
        }
    }
}

}  // namespace

TEST(Library, ThreadsThatEndGiveTheirCanvasBack)
{
    // A thousand threads, eight at a time, each making one template: the
    // address space is about what it was after the first batches (which leave
    // cached stacks behind; one malloc arena is shared by all), where canvases
    // kept would add 2 GiB.
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "under AddressSanitizer freed memory is held in quarantine and each thread leaves shadow and "
                    "fake stacks behind: the address space does not show a canvas given back";
#endif
    mallopt(M_ARENA_MAX, 1);
    set_cpu_limit(TEST_CPU_SECONDS * 8);
    const bytes input = read_file(std::string(SOURCE_LOCATION) + "/examples/house.pcx");
#if defined(__SANITIZE_THREAD__)
    constexpr int BATCHES = 25;  // each thread's start is checked: two hundred
#else
    constexpr int BATCHES = 125;
#endif
    make_in_threads(input, 10, 8);
    const long before = mapped_pages();
    make_in_threads(input, BATCHES, 8);
    const long canvas_pages = (2L << 20) / sysconf(_SC_PAGESIZE);
    EXPECT_LT(mapped_pages() - before, 16 * canvas_pages);
}

TEST(Library, ContextsGivenBackGiveTheirMemoryBack)
{
    // A thousand contexts, each made, used for a template and given back:
    // the address space is about what it was after the first, where canvases
    // kept would add 2 GiB.
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "under AddressSanitizer freed memory is held in quarantine: the address space does not show a "
                    "canvas given back";
#endif
    const bytes input = read_file(std::string(SOURCE_LOCATION) + "/examples/house.pcx");
    const auto use_contexts = [&input](int count) {
        for (int i = 0; i < count; ++i) {
            pcx_template_context* const context = pcx_template_context_new();
            ASSERT_NE(context, nullptr);
            EXPECT_EQ(make(input, context).outcome, PCX_TEMPLATE_MADE);
            pcx_template_context_free(context);
        }
    };
    use_contexts(10);
    const long before = mapped_pages();
    use_contexts(1000);
    const long canvas_pages = (2L << 20) / sysconf(_SC_PAGESIZE);
    EXPECT_LT(mapped_pages() - before, 4 * canvas_pages);
}

TEST(Library, DeepestFillsInAThreadOfSixtyFourKibibytesOfStack)
{
    // Thread pools give their threads 64 to 512 KiB of stack, musl 128 KiB:
    // a call on the smallest makes the deepest drawings' templates (2,000
    // nested fill runs), byte for byte as on any thread.
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the bound is for the library as built, not under ThreadSanitizer, whose frames are larger";
#endif
    for (const char* name : {"serpentine.pcx", "hilbert-curve.pcx", "maze.pcx"}) {
        SCOPED_TRACE(name);
        const bytes input = read_file(std::string(SOURCE_LOCATION) + "/fuzz/corpus/" + name);
        const made_template alone = make(input);
        made_template in_thread;
        pthread_attr_t attributes;
        ASSERT_EQ(pthread_attr_init(&attributes), 0);
        ASSERT_EQ(pthread_attr_setstacksize(&attributes, std::size_t{64} << 10), 0);
        struct job {
            const bytes* input;
            made_template* made;
        } work{&input, &in_thread};
        pthread_t thread;
        ASSERT_EQ(pthread_create(
                      &thread, &attributes,
                      [](void* argument) -> void* {
                          auto* const task = static_cast<job*>(argument);
                          *task->made = make(*task->input);
                          return nullptr;
                      },
                      &work),
                  0);
        pthread_join(thread, nullptr);
        pthread_attr_destroy(&attributes);
        EXPECT_EQ(alone.outcome, PCX_TEMPLATE_MADE);
        EXPECT_TRUE(in_thread == alone);
    }
}
