// The front of the native build: the ravelin program itself, run as a user runs it.
#include "tests/convert/fronts.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

namespace
{

FrontRun RunProgram(const ScratchDir &scratch, const std::vector<std::string> &args,
                    int expectedStatus)
{
    std::string log = scratch.Join("ravelin.log");
    std::vector<char *> argv;
    std::vector<std::string> words = args;
    for (std::string &word : words)
        argv.push_back(&word[0]);
    argv.push_back(nullptr);
    pid_t child = fork();
    if (child == 0) {
        int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        if (fd >= 0) {
            dup2(fd, 1);
            dup2(fd, 2);
        }
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = -1;
    if (child < 0 || waitpid(child, &status, 0) != child)
        return {false, "cannot run " + args[0]};
    return {WIFEXITED(status) && WEXITSTATUS(status) == expectedStatus, ReadBytes(log)};
}

FrontRun RunCli(const ScratchDir &scratch, const std::string &messages,
                const std::vector<std::string> &entries, const std::string &command,
                const std::string &mailbox)
{
    std::vector<std::string> args = {RAVELIN_CLI, command, "-o", mailbox};
    int expectedStatus = 0;
    for (const std::string &entry : entries) {
        args.push_back(messages + "/" + entry + ".alm");
        // ravelin refuses a path that does not exist; a file too large to read (sparse, 2 GiB)
        // gets no record, as a missing entry in the plug-in, and exit status 3.
        if (!FileExists(args.back())) {
            WriteBytes(args.back(), "");
            std::filesystem::resize_file(args.back(), 0x80000000ull);
            expectedStatus = 3;
        }
    }
    return RunProgram(scratch, args, expectedStatus);
}

} // namespace

std::vector<Front> FrontsOfThisTarget()
{
    return {{"ravelin", RunCli}};
}
