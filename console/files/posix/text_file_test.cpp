// The Unix file layer against a real directory: the earlier file stands until
// close, permissions, what may and may not be replaced, a name taken before
// close, a run ended before close, a size limit and a full disk. Apart from
// the Windows rules, which are tested in their own folder.
#include "text_file.h"

#include <sys/resource.h>
#include <sys/stat.h>

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "file_test_support.h"
#include "runtime.h"

namespace {

using file_test::entries;
using file_test::read_bytes;
using file_test::run_in_child;
using file_test::write_bytes;

// count bytes in which every byte value occurs, line ends and NUL included.
std::string pattern(int count) {
    std::string bytes;
    for (int i = 0; i < count; ++i) bytes.push_back(static_cast<char>((i * 37 + 13) & 0xFF));
    return bytes;
}

// The one temporary file beside "target" while it is being written.
std::string temp_file_of(const std::string& target) {
    std::string found;
    for (const std::string& name : entries())
        if (name.rfind("." + target + ".", 0) == 0) {
            EXPECT_TRUE(found.empty()) << "more than one temporary file";
            found = name;
        }
    return found;
}

mode_t mode_of(const std::string& path) {
    struct stat st = {};
    ::lstat(path.c_str(), &st);
    return st.st_mode & 07777;
}

class TextFileBlocks : public testing::TestWithParam<int> {};

// Until file_close the earlier file keeps its name and its bytes, and the new
// bytes reach the disk in whole 128-byte blocks only; after it the name holds
// exactly the bytes written, with the earlier file's permissions.
TEST_P(TextFileBlocks, EarlierFileStandsUntilCloseThenHoldsEveryByte) {
    file_test::WorkingDirectory directory;
    const int count = GetParam();
    write_bytes("target.txt", "earlier contents", 0640);
    const std::string bytes = pattern(count);

    TextFile file;
    file_create(file, "target.txt");
    file_write_text(file, bytes);

    EXPECT_EQ(read_bytes("target.txt"), "earlier contents");
    const std::string temp = temp_file_of("target.txt");
    ASSERT_FALSE(temp.empty());
    EXPECT_EQ(read_bytes(temp), bytes.substr(0, static_cast<std::size_t>(count / 128 * 128)));

    file_close(file);
    EXPECT_EQ(read_bytes("target.txt"), bytes);
    EXPECT_EQ(entries(), std::vector<std::string>{"target.txt"});
    EXPECT_EQ(mode_of("target.txt"), 0640u);
}

INSTANTIATE_TEST_SUITE_P(Counts, TextFileBlocks, testing::Values(0, 1, 127, 128, 129, 256, 300));

TEST(TextFile, OperationsAppendInOrderAndNothingElse) {
    file_test::WorkingDirectory directory;
    TextFile file;
    file_create(file, "out.txt");
    file_write_char(file, 'A');
    file_write_text(file, ByteString("B\x1A"));
    file_write_text(file, std::string_view("\xC4", 1));
    file_end_line(file);
    file_end_line(file);
    file_close(file);
    EXPECT_EQ(read_bytes("out.txt"), "AB\x1A\xC4\r\n\r\n");
}

TEST(TextFile, NewFileGetsTheUsualPermissions) {
    file_test::WorkingDirectory directory;
    const mode_t previous = ::umask(027);
    TextFile file;
    file_create(file, "new.txt");
    file_close(file);
    ::umask(previous);
    EXPECT_EQ(mode_of("new.txt"), 0640u);
}

// What may stand under the name, and how it is refused.
struct RefusedTarget {
    const char* what;
    void (*make)();          // makes "target" (and whatever it points at)
    const char* error_line;  // the error stop's line on standard output
};

void make_directory() { ::mkdir("target", 0755); }
void make_read_only_file() { write_bytes("target", "kept", 0444); }
void make_link_to_file() {
    write_bytes("pointee", "kept", 0644);
    ASSERT_EQ(::symlink("pointee", "target"), 0);
}
void make_dangling_link() { ASSERT_EQ(::symlink("nowhere", "target"), 0); }
void make_fifo() { ::mkfifo("target", 0644); }

const RefusedTarget refused_targets[] = {
    {"directory", make_directory, "Runtime error 005 at 0010:0015.\r\n"},
    {"read-only file", make_read_only_file, "Runtime error 005 at 0010:000D.\r\n"},
    {"symbolic link to a file", make_link_to_file, "Runtime error 005 at 0010:000D.\r\n"},
    {"dangling symbolic link", make_dangling_link, "Runtime error 005 at 0010:000D.\r\n"},
    {"fifo", make_fifo, "Runtime error 005 at 0010:000D.\r\n"},
};

// Whatever is not a writable regular file stops the run at file_create with
// access denied, even for root, and is left exactly as it was.
TEST(TextFile, RefusesAnythingButAWritableRegularFile) {
    for (const RefusedTarget& target : refused_targets) {
        SCOPED_TRACE(target.what);
        file_test::WorkingDirectory directory;
        target.make();
        const std::vector<std::string> before = entries();
        struct stat st_before = {};
        ::lstat("target", &st_before);

        const auto result = run_in_child([] {
            TextFile file;
            file_create(file, "target");
            file_write_text(file, "new");
            file_close(file);
        });

        EXPECT_EQ(result.status, 5);
        EXPECT_EQ(result.output, target.error_line);
        EXPECT_EQ(entries(), before);
        struct stat st_after = {};
        ::lstat("target", &st_after);
        EXPECT_EQ(st_after.st_mode, st_before.st_mode);
        EXPECT_EQ(st_after.st_ino, st_before.st_ino);
        if (S_ISLNK(st_after.st_mode) && std::filesystem::exists("pointee")) {
            EXPECT_EQ(read_bytes("pointee"), "kept");
        }
        if (S_ISREG(st_after.st_mode)) {
            EXPECT_EQ(read_bytes("target"), "kept");
        }
    }
}

// Permission faults as an ordinary user sees them (the child drops root).
TEST(TextFile, PermissionFaultsForAnOrdinaryUser) {
    struct Case {
        const char* what;
        bool needs_root;  // to make a file that belongs to someone else
        void (*make)();
        const char* name;
    };
    const Case cases[] = {
        {"new file in a read-only directory", false, [] {}, "new.txt"},
        {"earlier file in a read-only directory", false, [] { write_bytes("old.txt", "kept", 0666); }, "old.txt"},
        // Renaming over it would succeed in a writable directory: the file's
        // own permission must still refuse it.
        {"someone else's file, writable only by its owner", true, [] { write_bytes("old.txt", "kept", 0644); },
         "old.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needs_root && !file_test::running_as_root()) continue;
        file_test::WorkingDirectory directory;
        c.make();
        const bool read_only_directory = !c.needs_root;
        if (read_only_directory) ::chmod(".", 0555);
        const std::vector<std::string> before = entries();
        const std::string kept = read_bytes(c.name);

        const std::string name = c.name;
        const auto result = run_in_child(
            [&] {
                TextFile file;
                file_create(file, name.c_str());
                file_write_text(file, "new");
                file_close(file);
            },
            true);

        ::chmod(".", 0777);
        EXPECT_EQ(result.status, 5);
        EXPECT_EQ(result.output, "Runtime error 005 at 0010:000D.\r\n");
        EXPECT_EQ(entries(), before);
        EXPECT_EQ(read_bytes(c.name), kept);
    }
}

// What takes the name while the file is written is checked again before the
// rename: the new file is dropped and what stands there is left alone.
TEST(TextFile, NameTakenBeforeCloseIsRefusedAtClose) {
    struct Case {
        const char* what;
        void (*take)();
        const char* error_line;
    };
    const Case cases[] = {
        {"directory", [] { ::mkdir("target", 0755); }, "Runtime error 005 at 0012:0015.\r\n"},
        {"read-only file", [] { write_bytes("target", "kept", 0444); }, "Runtime error 005 at 0012:000D.\r\n"},
        {"symbolic link", [] { ASSERT_EQ(::symlink("nowhere", "target"), 0); }, "Runtime error 005 at 0012:000D.\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        file_test::WorkingDirectory directory;
        const auto take = c.take;
        const auto result = run_in_child([take] {
            TextFile file;
            file_create(file, "target");
            file_write_text(file, pattern(300));
            take();
            file_close(file);
        });
        EXPECT_EQ(result.status, 5);
        EXPECT_EQ(result.output, c.error_line);
        EXPECT_EQ(entries(), std::vector<std::string>{"target"});
        if (std::filesystem::is_regular_file(std::filesystem::symlink_status("target"))) {
            EXPECT_EQ(read_bytes("target"), "kept");
        }
    }
}

// Every end of the program before file_close removes the temporary file and
// leaves the earlier file as it was; so does a break request that came while
// the file was written, which file_close takes before the file takes its name.
TEST(TextFile, EndingBeforeCloseLeavesTheEarlierFile) {
    struct Case {
        const char* what;
        void (*end)(TextFile&);
        int status;
        std::string output;
    };
    const Case cases[] = {
        {"end of the program", [](TextFile&) { end_program(255); }, 255, ""},
        {"error stop elsewhere", [](TextFile&) { error_stop(160, site_console_output, EIO); }, 160,
         "Runtime error 160 at 0002:0005.\r\n"},
        {"break before the close",
         [](TextFile& file) {
             request_break();
             file_close(file);
         },
         255, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        file_test::WorkingDirectory directory;
        write_bytes("target", "earlier");
        const auto end = c.end;
        const auto result = run_in_child([end] {
            TextFile file;
            file_create(file, "target");
            file_write_text(file, pattern(300));
            end(file);
        });
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.output, c.output);
        EXPECT_EQ(entries(), std::vector<std::string>{"target"});
        EXPECT_EQ(read_bytes("target"), "earlier");
    }
}

// A write that hits the file-size limit stores part of a block; the rest is
// tried again and the system's own error (EFBIG) is reported as a full disk.
TEST(TextFile, FileSizeLimitDuringWriteIsAFullDisk) {
    file_test::WorkingDirectory directory;
    write_bytes("target", "earlier");
    const auto result = run_in_child([] {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{1000, 1000};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        TextFile file;
        file_create(file, "target");
        file_write_text(file, pattern(2000));
        file_close(file);
    });
    EXPECT_EQ(result.status, 101);
    EXPECT_EQ(result.output, "Runtime error 101 at 0011:001B.\r\n");
    EXPECT_EQ(entries(), std::vector<std::string>{"target"});
    EXPECT_EQ(read_bytes("target"), "earlier");
}

TEST(TextFile, NameThatIsNotAPlainFileNameIsRefused) {
    for (const char* name : {"", ".", "..", "sub/target", "/target"}) {
        SCOPED_TRACE(name);
        file_test::WorkingDirectory directory;
        ::mkdir("sub", 0755);
        const std::string n = name;
        const auto result = run_in_child([&] {
            TextFile file;
            file_create(file, n.c_str());
        });
        EXPECT_EQ(result.status, 3);
        EXPECT_EQ(result.output, "Runtime error 003 at 0010:0016.\r\n");
        EXPECT_EQ(entries(), std::vector<std::string>{"sub"});
        EXPECT_TRUE(entries("sub").empty());
    }
}

}  // namespace
