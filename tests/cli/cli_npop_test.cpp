// Windows only: ravelin.exe refuses to write while nPOP runs (nPOP rewrites its mailbox files
// when it quits, and the conversion would be lost), unless told --force.
#include <windows.h>

#include <string>

#include "tests/support/test_support.h"
#include "tests/cli/cli_run.h"

namespace
{

// A window of nPOP's main window class, as a running nPOP has one; gone with the object.
class NpopWindow
{
  public:
    // The window has no parent, so it is top-level, and it lacks WS_VISIBLE, so it exists without
    // being shown. DefWindowProcA handles its messages, as the tests need only its class name to
    // be found.
    NpopWindow()
    {
        WNDCLASSA windowClass = {};
        windowClass.lpfnWndProc = DefWindowProcA;
        windowClass.hInstance = GetModuleHandleA(nullptr);
        windowClass.lpszClassName = "nPOPMainWndClass";
        // The two results are kept apart so that the destructor undoes just what succeeded.
        // Registration fails if this process already has the class, yet the window may still be
        // created from it.
        registered_ = RegisterClassA(&windowClass) != 0;
        window_ = CreateWindowA("nPOPMainWndClass", "nPOP", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100,
                                nullptr, nullptr, windowClass.hInstance, nullptr);
    }
    ~NpopWindow()
    {
        // The window goes before its class, since UnregisterClassA fails while a window of the
        // class still exists.
        if (window_)
            DestroyWindow(window_);
        if (registered_)
            UnregisterClassA("nPOPMainWndClass", GetModuleHandleA(nullptr));
    }
    bool Exists() const
    {
        return window_ != nullptr;
    }

  private:
    bool registered_;
    HWND window_;
};

} // namespace

TEST(RunRavelin, RefusesToWriteWhileNpopRunsUnlessForced)
{
    ScratchDir dir;
    std::string message = CopyFixture(dir, "import/0001.alm");
    std::string mailbox = dir.Join("MailBox1.dat");
    const std::string old =
        "Subject: kept\r\nX-No: 0\r\nX-Status: 1\r\nX-Download: 1\r\n\r\nbody\r\n.\r\n";
    ASSERT_TRUE(WriteBytes(mailbox, old));
    // Declared after the scratch folder and alive to the end of the test, so the forced run below
    // also meets a running nPOP.
    NpopWindow npop;
    ASSERT_TRUE(npop.Exists());

    // Four runs share one mailbox: convert and append, each with -q and with -n. The byte check
    // that ends each round also shows that the next one starts from the old contents.
    for (const char *command : {"convert", "append"})
        for (const char *dryRun : {"-q", "-n"}) {
            SCOPED_TRACE(std::string(command) + " " + dryRun +
                         ": a dry run stops where the run does");
            CliRun run = RunCli(dir, {command, dryRun, "-o", mailbox, message});
            EXPECT_EQ(run.status, 1);
            EXPECT_EQ(run.out, "");
            EXPECT_EQ(run.err,
                      "ravelin: error: nPOP is running: it rewrites its mailbox files when "
                      "it quits, which would undo the conversion; quit nPOP first (or give "
                      "--force); nothing was written\n");
            EXPECT_BYTES(old, ReadBytes(mailbox));
        }
    // Forcing is tried with append because the old record must then stay as a prefix, with the new
    // one after it.
    CliRun forced = RunCli(dir, {"append", "--force", "-o", mailbox, message});
    EXPECT_EQ(forced.status, 0) << forced.err;
    EXPECT_EQ(ReadBytes(mailbox).substr(0, old.size()), old);
    EXPECT_GT(ReadBytes(mailbox).size(), old.size());
}

TEST(RunRavelin, MigrateRefusesWhileNpopRunsUnlessForced)
{
    ScratchDir dir;
    std::string tree = dir.Join("Mail");
    std::string npop = dir.Join("nPOP");
    ASSERT_TRUE(MakeDirectory(tree));
    ASSERT_TRUE(MakeDirectory(npop));
    // The one message lies in the tree's top folder, and the nPOP folder is empty, so the forced
    // run makes a single account, number 0, and writes MailBox0.dat.
    ASSERT_TRUE(WriteBytes(tree + "\\1.alm", ReadBytes(FixturePath("import/0001.alm"))));
    NpopWindow running;
    ASSERT_TRUE(running.Exists());

    CliRun run = RunCli(dir, {"migrate", tree, npop});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "ravelin: error: nPOP is running: it rewrites nPOP.ini and its mailbox "
                       "files when it quits, which would undo the migration; quit nPOP first (or "
                       "give --force); nothing was written, nPOP.ini and every mailbox are as "
                       "they were\n");
    // The folder started empty, so a count of zero shows that the refusal came before any file was
    // made there.
    EXPECT_EQ(FilesIn(npop), 0u);
    // The plan writes nothing, so it needs no --force.
    EXPECT_EQ(RunCli(dir, {"migrate", "-n", tree, npop}).status, 0);
    CliRun forced = RunCli(dir, {"migrate", "-q", "--force", tree, npop});
    EXPECT_EQ(forced.status, 0) << forced.err;
    EXPECT_BYTES(ReviewedRecords({"0001"}), ReadBytes(npop + "\\MailBox0.dat"));
}
