#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

#include "profile.hpp"
#include "temp_dir.hpp"

using namespace obdcore;

namespace {

const std::string FIXTURES = KORVANE_TEST_DIR "/obdcore/fixtures/";

}  // namespace

TEST(ProfileSave, WritesTheFixedLayoutByteForByte) {
    TempDir dir;
    // The input drops unknown members, lacks defaults, holds non-ASCII
    // text, big integers, special reals, zero thresholds and every mode.
    Profile p = load_profile(FIXTURES + "save_input.json");
    const std::string out = dir.file("out.json");
    EXPECT_EQ(save_profile(p, out), out);
    const std::string expected = read_all(FIXTURES + "save_expected.json");
    EXPECT_EQ(read_all(out), expected);

    // The saved form is a fixed point.
    save_profile(load_profile(out), out);
    EXPECT_EQ(read_all(out), expected);
}

TEST(ProfileSave, WithoutAPathUsesTheProfilesOwn) {
    TempDir dir;
    const std::string path = dir.write("own.json", R"({"meta": {"name": "x"}, "junk": 1})");
    Profile p = load_profile(path);
    EXPECT_EQ(save_profile(p), path);
    EXPECT_EQ(read_all(path), "{\n  \"schema\": 1,\n  \"meta\": {\n    \"name\": \"x\"\n  },\n"
                              "  \"pids\": [],\n  \"presets\": {},\n  \"dtcs\": []\n}");

    Profile unsaved;
    EXPECT_THROW(save_profile(unsaved), ProfileError);
}

TEST(ProfileSave, FailureLeavesTargetAndDirectoryAsTheyWere) {
    TempDir dir;
    Profile p;
    // The target is a directory: the rename fails, the temporary goes.
    std::filesystem::create_directory(dir.path / "taken.json");
    try {
        save_profile(p, dir.file("taken.json"));
        ADD_FAILURE() << "saved over a directory";
    } catch (const ProfileError& e) {
        EXPECT_EQ(std::string(e.what()).rfind("cannot write " + dir.file("taken.json") + ": ", 0), 0u) << e.what();
    }
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path), {}), 1);

    EXPECT_THROW(save_profile(p, dir.file("no/such/dir/p.json")), ProfileError);

    // A good save replaces the old content completely.
    const std::string path = dir.write("p.json", std::string(5000, ' ') + "{}");
    save_profile(p, path);
    EXPECT_EQ(read_all(path).size(), std::string("{\n  \"schema\": 1,\n  \"meta\": {},\n  \"pids\": [],\n  "
                                                 "\"presets\": {},\n  \"dtcs\": []\n}").size());
}

TEST(ProfileList, ShowsLoadableLookingJsonFilesInCodePointOrder) {
    // a.json, B.json, .hidden.json, notes.txt, broken c.json, d.json (an
    // array), e.json (byte-order mark), f.json (no meta).
    auto listed = list_profiles(FIXTURES + "listing");
    std::vector<std::string> names;
    for (const auto& [path, meta] : listed) names.push_back(std::filesystem::path(path).filename().string());
    EXPECT_EQ(names, (std::vector<std::string>{"B.json", "a.json", "f.json"}));
    ASSERT_EQ(listed.size(), 3u);
    EXPECT_EQ(listed[0].first, FIXTURES + "listing/B.json");  // schema and formulas are not looked at
    EXPECT_EQ(listed[1].second, Json::object({{"name", Json::string("lower a")}}));
    EXPECT_EQ(listed[2].second, Json::object());

    EXPECT_TRUE(list_profiles(FIXTURES + "no-such-directory").empty());
}

TEST(ProfileList, PassesOverSpecialFilesAndOddMeta) {
    TempDir dir;
    dir.write("z.json", R"({"meta": "not an object"})");
    dir.write("y.json", R"({"meta": {"name": "ok"}})");
    std::filesystem::create_directory(dir.path / "dir.json");
    ASSERT_EQ(::mkfifo(dir.file("fifo.json").c_str(), 0600), 0);  // opening it would block
    auto listed = list_profiles(dir.path.string());
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].first, dir.file("y.json"));
}
