#include "support/process.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "tool_location.h"

namespace {

std::string slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void redirect(const std::string& path, int target, int flags)
{
    const int descriptor = open(path.c_str(), flags, 0600);
    if (descriptor < 0 || dup2(descriptor, target) < 0) {
        _exit(250);
    }
    close(descriptor);
}

}  // namespace

outcome run_in_child(const std::function<int()>& body, const child_setup& setup)
{
    const temp_dir scratch;
    const std::string in_path = scratch / "stdin";
    const std::string out_path = scratch / "stdout";
    const std::string err_path = scratch / "stderr";
    {
        std::ofstream in(in_path, std::ios::binary);
        in << setup.input.value_or("");
    }
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid < 0) {
        throw std::runtime_error("fork failed");
    }
    if (pid == 0) {
        redirect(setup.input ? in_path : "/dev/null", STDIN_FILENO, O_RDONLY);
        redirect(out_path, STDOUT_FILENO, O_WRONLY | O_CREAT | O_TRUNC);
        redirect(err_path, STDERR_FILENO, O_WRONLY | O_CREAT | O_TRUNC);
        if (!setup.directory.empty() && chdir(setup.directory.c_str()) != 0) {
            _exit(251);
        }
        if (setup.before) {
            setup.before();
        }
        const int status = body();
        std::fflush(nullptr);
        _exit(status);
    }
    int raw = 0;
    waitpid(pid, &raw, 0);
    outcome result;
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    result.out = slurp(out_path);
    result.err = slurp(err_path);
    return result;
}

std::string tool_path()
{
    return TOOL_LOCATION;
}

outcome run_tool_process(const std::vector<std::string>& arguments, const child_setup& setup)
{
    return run_in_child(
        [&arguments] {
            std::vector<char*> argv;
            for (const std::string& argument : arguments) {
                argv.push_back(const_cast<char*>(argument.c_str()));
            }
            argv.push_back(nullptr);
            execv(tool_path().c_str(), argv.data());
            return 252;
        },
        setup);
}

temp_dir::temp_dir()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "pcx-template-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    path_ = pattern;
}

temp_dir::~temp_dir()
{
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

void become_ordinary_user()
{
    constexpr uid_t NOBODY = 65534;
    if (getuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(NOBODY) != 0 || setuid(NOBODY) != 0)) {
        _exit(253);
    }
}
