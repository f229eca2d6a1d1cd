// The application file's tests: its name from the handle as the file system
// and Windows get it, and the file byte for byte (the worked example, every
// field in its place, the role list, the centred title, long values). Through
// the scripted console and a real file in a temporary directory.
#include "application_file.h"

#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cp437.h"
#include "file_test_support.h"
#include "form.h"
#include "runtime.h"
#include "windows_names.h"

namespace {

using file_test::entries;
using file_test::read_bytes;
using file_test::run_in_child;
using file_test::write_bytes;

const std::string separator = "\xC4" + std::string(77, '\xCD') + "\xC4";
// The indent of the second and third address lines: "  aDDReSS : " is 2 + 7 + 3 = 12 columns, so
// their values start under the first one.
const std::string twelve_spaces(12, ' ');

// The lines of a file: CR LF after every line but the last.
std::string join_lines(const std::vector<std::string>& lines) {
    std::string bytes;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) bytes += "\r\n";
        bytes += lines[i];
    }
    return bytes;
}

// Inverse of join_lines. Whatever follows the last CR LF is kept even when empty, so a file
// wrongly ending in a line end would give 25 lines instead of 24. A lone CR or LF does not split.
std::vector<std::string> split_lines(const std::string& bytes) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = bytes.find("\r\n", start)) != std::string::npos; start = end + 2)
        lines.push_back(bytes.substr(start, end - start));
    lines.push_back(bytes.substr(start));
    return lines;
}

// The application as written into the working directory: its one file.
std::string written_file() {
    const std::vector<std::string> names = entries();
    // A non-fatal check, since gtest's ASSERT macros cannot be used in a function that returns a
    // value. With no file the result is an empty string, and the caller's own comparison fails in
    // turn.
    EXPECT_EQ(names.size(), 1u);
    return names.empty() ? std::string() : read_bytes(names[0]);
}

class ApplicationFile : public testing::Test {
protected:
    // Tests that never set a handle read back iamlame.app, so they depend on the handle being
    // empty after this reset.
    void SetUp() override { reset_form(); }
    // As a member it is constructed before SetUp and outlives the test body. written_file expects
    // exactly one entry, so the directory has to start out empty.
    file_test::WorkingDirectory directory;
};

// The cases straddle the limit of 8: seven characters keep ".app", eight already get ".APP". In
// "abcdefg/xyz" the slash is the eighth byte and is replaced, while in "abcdefgh/" it is the ninth
// and is cut off. High and control bytes pass through here; file_system_name deals with them
// afterwards.
TEST(ApplicationFileName, FollowsTheHandle) {
    const struct {
        std::string handle, name;
    } cases[] = {
        {"", "iamlame.app"},
        {"Seven77", "Seven77.app"},
        {"Eight888", "Eight888.APP"},
        {"TwentyCharacterHandl", "TwentyCh.APP"},
        {"QuAsAr", "QuAsAr.app"},
        {"/", "_.app"},
        {"\\", "_.app"},
        {":", "_.app"},
        {"a/b\\c:d", "a_b_c_d.app"},
        {"abcdefg/xyz", "abcdefg_.APP"},
        {"abcdefgh/", "abcdefgh.APP"},
        {"--", "--.app"},
        {"Bj\x94rk", "Bj\x94rk.app"},
        {"\x01\x1B", "\x01\x1B.app"},
    };
    for (const auto& c : cases) EXPECT_EQ(application_file_name(ByteString(c.handle)).view(), c.name) << c.handle;
}

// Expected names are spelled out as UTF-8 bytes. The case with a NUL gives its length, 7, because
// a string built from the bare literal would end after the "a".
TEST(ApplicationFileName, ReachesTheFileSystemAsUtf8) {
    const struct {
        std::string name, utf8;
    } cases[] = {
        {"Quasar.app", "Quasar.app"},
        {"Bj\x94rk.app", "Bj\xC3\xB6rk.app"},                              // ö
        {"\xE1\xFF.app", "\xC3\x9F\xC2\xA0.app"},                          // ß, no-break space
        {"\xDB\xB0\xC4.APP", "\xE2\x96\x88\xE2\x96\x91\xE2\x94\x80.APP"},  // block, shade, line
        {"\x01\x1F\x7F.app", "___.app"},
        {std::string("a\0b.app", 7), "a_b.app"},
        {"a/b.app", "a_b.app"},
    };
    for (const auto& c : cases) EXPECT_STREQ(file_system_name(ByteString(c.name)).text, c.utf8.c_str()) << c.name;

    // The longest name of three-byte characters still fits whole.
    std::string longest;
    // Eight glyphs of 3 bytes and ".APP" come to 28 bytes, below the capacity of 37, so the
    // cut-off in file_system_name is not reached.
    for (int i = 0; i < 8; ++i) longest += "\xE2\x96\x88";
    EXPECT_STREQ(file_system_name(ByteString(std::string(8, '\xDB') + ".APP")).text, (longest + ".APP").c_str());
}

// On Windows the file layer mends the UTF-8 name and hands it over in UTF-16:
// each code page 437 byte of the handle arrives as the one character it shows.
std::u16string windows_name_of_handle(const std::string& handle) {
    const FileSystemName name = file_system_name(application_file_name(ByteString(handle)));
    // One byte more than the name's own buffer, because mending can lengthen a name: a device name
    // gains a "_", as in COM1 to COM1_. The copy below fills all but the last byte, which stays
    // zero.
    char mended[FileSystemName::capacity + 1] = {};
    std::memcpy(mended, name.text, sizeof name.text);
    mend_windows_name(mended);
    const WindowsName wide = windows_name_utf16(mended);
    return std::u16string(wide.units, static_cast<std::size_t>(wide.length));
}

TEST(ApplicationFileName, ReachesWindowsAsTheCharactersOfTheHandle) {
    // Each handle is a single byte from the upper half, so the result must be exactly one UTF-16
    // unit before ".app".
    for (int code = 0x80; code <= 0xFF; ++code) {
        const std::u16string expected =
            std::u16string(1, static_cast<char16_t>(cp437_to_unicode(static_cast<unsigned char>(code)))) + u".app";
        EXPECT_EQ(windows_name_of_handle(std::string(1, static_cast<char>(code))), expected) << code;
    }
    EXPECT_EQ(windows_name_of_handle("Bj\x94rk"), u"Bj\u00F6rk.app");
    // The angle brackets become "_", which also means the name is no longer a bare device name;
    // the next two cases are device names and get an extra "_" before the first dot.
    EXPECT_EQ(windows_name_of_handle("\x80\xB0<CON>"), u"\u00C7\u2591_CON_.app");
    EXPECT_EQ(windows_name_of_handle("COM\xFD"), u"COM\u00B2_.app");  // a device, with the PC's superscript two
    EXPECT_EQ(windows_name_of_handle("LPT1..."), u"LPT1_....app");
}

// The worked example: handle Quasar, Dist Site and Artist chosen, Courier
// marked and unmarked again, every other field empty; its file is kept once
// under tests/data. An earlier, longer file of that name is replaced whole.
TEST_F(ApplicationFile, WorkedExampleByteForByte) {
    for (bool earlier_file : {false, true}) {
        SCOPED_TRACE(earlier_file ? "over an earlier file" : "new file");
        // 2000 bytes is longer than the 721 of the new file, so any tail left from the old one
        // would show in the size and the comparison. In this second round the file from the first
        // round already exists and is overwritten here.
        if (earlier_file) write_bytes("Quasar.app", std::string(2000, 'e'));
        field_table[handle_field] = ByteString("Quasar");
        field_table[dist_site_field] = ByteString("X");
        // Unmarking leaves a space rather than an empty value; a role counts as chosen on exactly
        // "X".
        field_table[courier_field] = ByteString(" ");
        field_table[artist_field] = ByteString("X");

        write_application();

        const std::string expected = read_bytes(KYX_TEST_DATA "/worked_example.app");
        EXPECT_EQ(entries(), std::vector<std::string>{"Quasar.app"});
        const std::string bytes = read_bytes("Quasar.app");
        EXPECT_EQ(bytes, expected);
        ASSERT_EQ(bytes.size(), 721u);
        const std::vector<std::string> lines = split_lines(bytes);
        ASSERT_EQ(lines.size(), 24u);
        // Title line for a 6-character handle: 40 - (20 + 6) / 2 = 27 spaces, then 20 bytes of
        // title text and 6 of handle, 53 in all.
        EXPECT_EQ(lines[1].size(), 53u);
        // The label takes 20 bytes and " Dist Site ,Artist " takes 19.
        EXPECT_EQ(lines[21].size(), 39u);
        EXPECT_EQ(bytes.back(), '\xC4');
    }
}

// Every value lands in its own place, byte for byte: high and control bytes
// pass unchanged into the file, while the name shows them readably.
TEST_F(ApplicationFile, EveryFieldInItsPlaceUnchanged) {
    // Each value carries its own id, so two swapped fields would be noticed, and ends in one high
    // and two control bytes.
    auto value = [](int id) { return "#" + std::to_string(id) + "\x94\x1A\x7F"; };
    for (int id = 0; id < field_count; ++id) field_table[id] = ByteString(value(id));
    // Replaces the values just given to the four role fields, whose ids are consecutive: they
    // appear in the file by label, not by value.
    for (int id = dist_site_field; id <= coder_field; ++id) field_table[id] = ByteString("X");

    write_application();

    const std::string expected = join_lines({
        separator,
        std::string(28, ' ') + "KYX Application for " + value(0),
        separator,
        "",
        "  HaNDLe : " + value(0),
        "  ReaL NaMe : " + value(1),
        "  VoiCe # : " + value(2) + "            DaTa # : " + value(3),
        "",
        separator,
        "",
        "  aDDReSS : " + value(14),
        twelve_spaces + value(15),
        twelve_spaces + value(16),
        "",
        separator,
        "",
        "  BoaRD NaMe : " + value(4) + "   BoaRD # : " + value(5),
        "  SToRaGe SPaCe : " + value(6) + "     MaX BauD : " + value(7),
        "  NeTS : " + value(8),
        "  aFFiLiaTioNS : " + value(9),
        "",
        "     aPPLYiNG FoR :  Dist Site ,Courier ,Artist ,Coder ",
        "",
        separator,
    });
    // The handle is 5 bytes, so it is used whole: 0x94 becomes a two-byte UTF-8 letter and the two
    // control bytes become "_".
    EXPECT_EQ(entries(), std::vector<std::string>{"#0\xC3\xB6__.app"});
    EXPECT_EQ(written_file(), expected);
}

TEST_F(ApplicationFile, RoleListFromTheCheckboxes) {
    const struct {
        const char* dist_site;
        const char* courier;
        const char* artist;
        const char* coder;
        std::string roles;
    } cases[] = {
        {"", "", "", "", " "},
        {" ", " ", " ", " ", " "},
        {"", "X", "", "", " ,Courier "},
        {"X", "", "", "", " Dist Site "},
        {"X", " ", "X", "", " Dist Site ,Artist "},
        {"", "", "", "X", " ,Coder "},
        {"X", "X", "X", "X", " Dist Site ,Courier ,Artist ,Coder "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.roles);
        // Without this a round that wrote nothing would read the previous round's file. In the
        // first round there is nothing to remove, which is not an error.
        std::filesystem::remove("iamlame.app");
        field_table[dist_site_field] = ByteString(c.dist_site);
        field_table[courier_field] = ByteString(c.courier);
        field_table[artist_field] = ByteString(c.artist);
        field_table[coder_field] = ByteString(c.coder);
        write_application();
        const std::vector<std::string> lines = split_lines(read_bytes("iamlame.app"));
        ASSERT_EQ(lines.size(), 24u);
        EXPECT_EQ(lines[21], "     aPPLYiNG FoR : " + c.roles);
    }
}

TEST_F(ApplicationFile, TitleCentredByLeadingSpaces) {
    const struct {
        int length, spaces;
    } cases[] = {{0, 30}, {1, 30}, {2, 29}, {3, 29}, {58, 1}, {59, 1}, {60, 0}, {61, 0}, {200, 0}};
    // Integer division makes neighbouring lengths share a result: 0 and 1 both give 40 - 10 = 30
    // spaces. At 60 the formula reaches 0, and for 200 it would give -70, which is held at 0.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        // The handle's length changes the file name, so an older file would otherwise stay beside
        // the new one and written_file would find two.
        for (const std::string& name : entries()) std::filesystem::remove(name);
        const std::string handle(static_cast<std::size_t>(c.length), 'h');
        field_table[handle_field] = ByteString(handle);
        write_application();
        const std::vector<std::string> lines = split_lines(written_file());
        ASSERT_EQ(lines.size(), 24u);
        EXPECT_EQ(lines[1], std::string(static_cast<std::size_t>(c.spaces), ' ') + "KYX Application for " + handle);
        EXPECT_EQ(lines[4], "  HaNDLe : " + handle);
    }
}

// The size of the file from the lengths of what it holds, over tables of
// random values of any length and any bytes.
TEST_F(ApplicationFile, SizeFollowsTheValues) {
    // A fixed seed makes a failing round repeatable with the same standard library. Lines are not
    // split in this test, since random values may themselves contain CR LF.
    std::mt19937 random(20240601);
    auto random_value = [&](int max_length) {
        std::string value(std::uniform_int_distribution<std::size_t>(0, static_cast<std::size_t>(max_length))(random),
                          ' ');
        for (char& c : value) c = static_cast<char>(std::uniform_int_distribution<int>(1, 255)(random));
        return value;
    };
    const char* marks[] = {"", " ", "X"};
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        for (const std::string& name : entries()) std::filesystem::remove(name);
        std::size_t value_lengths = 0;
        for (int id = 0; id < field_count; ++id) {
            // Role fields hold just a mark, which never reaches the file, so their lengths stay
            // out of value_lengths and are counted through the labels below.
            if (id >= dist_site_field && id <= coder_field) {
                field_table[id] = ByteString(marks[std::uniform_int_distribution<int>(0, 2)(random)]);
                continue;
            }
            field_table[id] = ByteString(random_value(255));
            value_lengths += static_cast<std::size_t>(field_table[id].size());
        }
        const int handle_length = field_table[handle_field].size();
        const int spaces = std::max(0, 40 - (20 + handle_length) / 2);
        // The leading space, then each chosen label with its trailing space and, for all but the
        // first field, its comma: "Dist Site " is 10, ",Courier " 9, ",Artist " 8, ",Coder " 7.
        const std::size_t roles =
            1 + (field_table[dist_site_field] == "X" ? 10 : 0) + (field_table[courier_field] == "X" ? 9 : 0) +
            (field_table[artist_field] == "X" ? 8 : 0) + (field_table[coder_field] == "X" ? 7 : 0);

        write_application();

        const std::string bytes = written_file();
        // 663 is the fixed text: 5 separators of 79 (395), 23 line ends (46), the title text (20)
        // and the labels, gaps and indents (202). The handle is added once more because it stands
        // in the title as well as on its own line. Worked example: 663 + 27 + 6 + 6 + 19 = 721.
        EXPECT_EQ(bytes.size(), 663 + static_cast<std::size_t>(spaces) + static_cast<std::size_t>(handle_length) +
                                    value_lengths + roles);
        EXPECT_EQ(bytes.substr(bytes.size() - separator.size()), separator);
    }
}

TEST_F(ApplicationFile, LongValuesAreWrittenWhole) {
    field_table[voice_field] = ByteString(std::string(127, '2'));
    field_table[data_field] = ByteString(std::string(127, '3'));
    write_application();
    const std::vector<std::string> lines = split_lines(read_bytes("iamlame.app"));
    ASSERT_EQ(lines.size(), 24u);
    // 12 bytes of first label, 127 of value, a gap of 12 with a 9-byte second label, and 127
    // again.
    EXPECT_EQ(lines[6].size(), 287u);
}

TEST_F(ApplicationFile, HandleShowsUnchangedWhereTheNameCannot) {
    field_table[handle_field] = ByteString("AC/DC:\\");
    write_application();
    EXPECT_EQ(entries(), std::vector<std::string>{"AC_DC__.app"});
    const std::vector<std::string> lines = split_lines(read_bytes("AC_DC__.app"));
    ASSERT_EQ(lines.size(), 24u);
    EXPECT_EQ(lines[1], std::string(27, ' ') + "KYX Application for AC/DC:\\");
    EXPECT_EQ(lines[4], "  HaNDLe : AC/DC:\\");
}

// A real fault stops the run with its error and leaves the directory as it
// was: the earlier file whole, no partial or temporary file.
struct Fault {
    const char* what;
    bool needs_root;
    // Plain function pointers suffice because the lambdas in the table capture nothing. What
    // prepare does to the directory is seen by parent and child alike, whereas in_child changes
    // the child process alone.
    void (*prepare)();   // in the working directory, before the run
    void (*in_child)();  // just before write_application, in the child
    bool unprivileged;
    int status;
    const char* error_line;  // the error stop's line on standard output
};

// 255 characters, of which the first 8 name the file Quasarqq.APP, the name the fault cases
// prepare in advance. With every field full the file is 663 + 255 + 13 * 255 + 35 = 4268 bytes.
const std::string long_handle = "Quasar" + std::string(249, 'q');  // fills every field, over 4096 bytes in all

void fill_every_field() {
    field_table[handle_field] = ByteString(long_handle);
    for (int id = real_name_field; id < field_count; ++id) field_table[id] = ByteString(std::string(255, 'v'));
    for (int id = dist_site_field; id <= coder_field; ++id) field_table[id] = ByteString("X");
}

// Mounts a 16 KiB file system on the working directory, in a mount namespace
// of this test process only; holds an earlier file and leaves one page free.
bool mount_tiny_file_system(const std::string& path) {
    if (!file_test::running_as_root()) return false;
    // The private namespace comes first, and the recursive MS_PRIVATE next, since a new namespace
    // can inherit shared propagation and the mount would then appear outside this process too.
    if (::unshare(CLONE_NEWNS) != 0) return false;
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
    if (::mount("kyx-test", path.c_str(), "tmpfs", 0, "size=16k,mode=0777") != 0) return false;
    // Mounting over a directory does not move a process already standing in it, so the path has to
    // be entered again.
    std::filesystem::current_path(path);  // onto the new file system
    write_bytes("Quasarqq.APP", "earlier");
    struct statvfs fs = {};
    ::statvfs(".", &fs);
    // Free space is measured after the earlier file has taken its share. At least 2 blocks are
    // needed, one for the filler and one to leave free: with 3 free blocks of 4096, the filler
    // takes 8192 bytes.
    if (fs.f_bavail < 2) return false;
    write_bytes("filler", std::string((fs.f_bavail - 1) * fs.f_bsize, 'f'));
    return true;
}

// The first three cases rest on permissions, which do not bind root, so they ask for an
// unprivileged child; a file-size limit applies to root as well.
const Fault faults[] = {
    {"read-only directory", false,
     [] {
         // The file has to exist before the directory loses its write permission. It stays
         // writable itself, so the refusal comes from the directory.
         write_bytes("Quasarqq.APP", "earlier", 0666);
         ::chmod(".", 0555);
     },
     [] {}, true, 5, "Runtime error 005 at 0010:000D.\r\n"},
    {"read-only file", false, [] { write_bytes("Quasarqq.APP", "earlier", 0444); }, [] {}, true, 5,
     "Runtime error 005 at 0010:000D.\r\n"},
    {"directory of that name", false, [] { ::mkdir("Quasarqq.APP", 0777); }, [] {}, true, 5,
     "Runtime error 005 at 0010:0015.\r\n"},
    {"file-size limit", false, [] { write_bytes("Quasarqq.APP", "earlier", 0666); },
     [] {
         // By default this signal would kill the child at the limit; ignored, it lets the write
         // fail with an error the program can report.
         std::signal(SIGXFSZ, SIG_IGN);
         // Well below the 4268 bytes of the full form, so the limit is met partway through the
         // output.
         const rlimit limit{2000, 2000};
         ::setrlimit(RLIMIT_FSIZE, &limit);
     },
     false, 101, "Runtime error 101 at 0011:001B.\r\n"},
};

TEST_F(ApplicationFile, RealFaultsLeaveTheEarlierFileIntact) {
    for (const Fault& fault : faults) {
        SCOPED_TRACE(fault.what);
        // Each case gets its own directory, so one case's files and permissions do not carry over
        // into the next.
        file_test::WorkingDirectory fresh;
        fault.prepare();
        // Listed after prepare, so that it includes the file or directory put there and any
        // leftover of the failed run stands out.
        const std::vector<std::string> before = entries();
        const auto in_child = fault.in_child;
        const auto result = run_in_child(
            [in_child] {
                fill_every_field();
                in_child();
                write_application();
            },
            fault.unprivileged);
        ::chmod(".", 0777);
        EXPECT_EQ(result.status, fault.status);
        EXPECT_EQ(result.output, fault.error_line);
        EXPECT_EQ(entries(), before);
        // In the case where a directory has that name there are no contents to compare; the
        // listing above covers it.
        if (std::filesystem::is_regular_file("Quasarqq.APP")) {
            EXPECT_EQ(read_bytes("Quasarqq.APP"), "earlier");
        }
    }
}

TEST_F(ApplicationFile, FullFileSystemDuringTheWrite) {
    file_test::WorkingDirectory fresh;
    const std::string path = fresh.path();
    // A false result can come after the mount itself succeeded, so the skip path detaches it too;
    // where nothing was mounted that call simply fails and is ignored.
    if (!mount_tiny_file_system(path)) {
        ::umount2(path.c_str(), MNT_DETACH);
        GTEST_SKIP() << "needs root and a private mount namespace for a tiny file system";
    }
    const std::vector<std::string> before = entries();
    const auto result = run_in_child([] {
        fill_every_field();
        // One free page lets the new file be started but cannot hold its 4268 bytes. The earlier
        // file survives as long as the new bytes go elsewhere first.
        write_application();
    });
    EXPECT_EQ(result.status, 101);
    EXPECT_EQ(result.output, "Runtime error 101 at 0011:001C.\r\n");
    EXPECT_EQ(entries(), before);
    EXPECT_EQ(read_bytes("Quasarqq.APP"), "earlier");
    // Steps off the small file system before it is detached.
    std::filesystem::current_path("/");
    ::umount2(path.c_str(), MNT_DETACH);
    // With the mount gone, the path leads again to the directory that lay beneath it, where the
    // test began.
    std::filesystem::current_path(path);
}

}  // namespace
