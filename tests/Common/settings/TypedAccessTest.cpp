/*
 * Checks typed reads and writes of settings, chosen by a type letter, against the current profile,
 * the all-users file and the config file. One test crosses a table of stores with a table of
 * letters and tries a missing key, a stored key and a write through the adapters in TypedAccess.
 * The others cover unreadable text, defaults of another kind and a data folder that does not
 * exist. The config store is listed twice because its reader takes a flag that decides whether a
 * missing key is filled in.
 */
#include <gtest/gtest.h>

#include "SettingsFixture.h"
#include "platform/ini/IniFile.h"

using namespace uORV_Functions;
using platform::IniFile;
using testsupport::writeText;

namespace {

enum class Which { Profile, AllUsers, Config, ConfigWriteBack };

// The two letter lists differ: dt can be written to every store here but read from none, and f is
// accepted by the profile alone.
struct StoreUnderTest {
    Which which;
    const char* name;
    const char* readable;  // letters a read accepts
    const char* writable;  // letters a write accepts
    bool writesBackDefault;
};

const StoreUnderTest kStores[] = {
    {Which::Profile, "profile", "i d s b f", "i d f dt s b", true},
    {Which::AllUsers, "all-users", "i d s b", "i d dt s b", true},
    {Which::Config, "config", "i d s b", "i d dt s b", false},
    {Which::ConfigWriteBack, "config with write-back", "i d s b", "i d dt s b", true},
};

// Padding list and letter with spaces turns this into a whole-word search in lower case: D becomes
// " d " and is found in "i d s b", but d is not found inside dt.
bool listed(const char* list, const std::string& letter) {
    std::string l = " " + std::string(list) + " ";
    std::string lower;
    for (char c : letter) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return l.find(" " + lower + " ") != std::string::npos;
}

class TypedAccess : public SettingsTest {
protected:
    void SetUp() override {
        SettingsTest::SetUp();
        // Set after the base SetUp, which replaces BenthoraRecord and would lose the name. It must
        // match the profile name used in file().
        uORV_Classes::BenthoraRecord.CurrentProfile = "Inshore";
    }
    TSettingValue read(Which w, const std::string& key, const std::string& type, const TSettingValue& def) {
        switch (w) {
            case Which::Profile: return ReadProfileValue(key, type, def);
            case Which::AllUsers: return ReadAllUsersValue(key, type, def);
            case Which::Config: return ReadConfigValue(key, type, def, false);
            default: return ReadConfigValue(key, type, def, true);
        }
    }
    // Write-back concerns reads only, so both config variants take the same path here.
    void write(Which w, const std::string& key, const std::string& type, const TSettingValue& v) {
        if (w == Which::Profile) WriteProfileValue(key, type, v);
        else if (w == Which::AllUsers) WriteAllUsersValue(key, type, v);
        else WriteConfigValue(key, type, v);
    }
    std::string file(Which w) {
        return w == Which::Profile ? profileFile("Inshore") : w == Which::AllUsers ? allUsersFile() : configFile();
    }
    // The config file uses the same section name as the all-users file; only the path tells them
    // apart.
    const char* section(Which w) { return w == Which::Profile ? "DATA" : "ALLUSERS"; }
};

// One letter: the default it reads, the text it writes back, a stored text and the value read.
struct LetterCase {
    const char* letter;
    TSettingValue def;
    const char* defaultText;
    const char* stored;
    // Left empty for dt and x, which no store reads, so it is never compared for them.
    TSettingValue storedValue;
    TSettingValue written;
    const char* writtenText;
};

// Dates are day numbers with the time as a fraction. 36586 is 01/03/2000, so reading d drops the
// stored 06:00; 46369.75 is written by d as the date alone and by dt with 18:00:00. $10 is
// hexadecimal and gives 16, and -3 reads as true because it is not zero.
const LetterCase kLetters[] = {
    {"i", 7, "7", "-12", -12, 42, "42"},
    {"I", 7, "7", "$10", 16, 42, "42"},
    {"d", 46369.0, "13/12/2026", "01/03/2000 06:00:00", 36586.0, 46369.75, "13/12/2026"},
    {"dt", 46369.5, "13/12/2026 12:00:00", "13/12/2026 12:00:00", {}, 46369.75, "13/12/2026 18:00:00"},
    {"f", 0.5, "0.5", "3.25", 3.25, 6366197.724, "6366197.724"},
    {"s", std::string("Unknown"), "Unknown", "Morning Star", std::string("Morning Star"), std::string("x y"), "x y"},
    {"S", std::string("Unknown"), "Unknown", "A", std::string("A"), std::string("B"), "B"},
    {"b", true, "1", "-3", true, false, "0"},
    {"B", false, "0", "0", false, true, "1"},
    {"x", 1, "", "1", {}, 1, ""},
};

}  // namespace

TEST_F(TypedAccess, EveryTypeLetterInEveryStore) {
    for (const StoreUnderTest& store : kStores) {
        for (const LetterCase& c : kLetters) {
            SCOPED_TRACE(std::string(store.name) + ", letter " + c.letter);
            // Without this, the default written back for the previous letter would still be stored
            // and the key would no longer be missing.
            std::filesystem::remove(file(store.which));
            const bool readable = listed(store.readable, c.letter);
            const bool writable = listed(store.writable, c.letter);

            // A missing key: the default, written back where the store does so.
            TSettingValue v = read(store.which, "Missing", c.letter, c.def);
            // Also queried after the file has been rewritten below, so the checks need lookups
            // that see the current file.
            IniFile f(file(store.which));
            if (readable) {
                EXPECT_EQ(v, c.def);
                EXPECT_EQ(f.valueExists(section(store.which), "Missing"), store.writesBackDefault);
                if (store.writesBackDefault) {
                    EXPECT_EQ(f.readString(section(store.which), "missing", "?"), c.defaultText);
                }
            } else {
                EXPECT_TRUE(std::holds_alternative<std::monostate>(v)) << "a refused letter yields no value";
                EXPECT_FALSE(f.valueExists(section(store.which), "Missing"));
            }

            // A stored key.
            writeText(file(store.which), std::string("[") + section(store.which) + "]\nKey=" + c.stored + "\n");
            // Stored as Key and asked for as KEY: the lookup has to ignore case.
            v = read(store.which, "KEY", c.letter, c.def);
            if (readable) {
                EXPECT_EQ(v, c.storedValue);
            } else {
                EXPECT_TRUE(std::holds_alternative<std::monostate>(v));
            }

            // A write.
            write(store.which, "Written", c.letter, c.written);
            if (writable) {
                EXPECT_EQ(f.readString(section(store.which), "Written", "?"), c.writtenText);
            } else {
                EXPECT_FALSE(f.valueExists(section(store.which), "Written"));
            }
        }
    }
    EXPECT_TRUE(messages.empty());
}

// Trailing letters, a decimal comma and 31 February all fail to parse. The file must stay
// identical, since the default is written back only for a missing key, not over text that cannot
// be read.
TEST_F(TypedAccess, UnreadableValuesGiveTheDefaultAndAreKept) {
    writeText(profileFile("Inshore"), "[DATA]\nN=12abc\nF=1,5\nD=31/02/2020\nB=yes\n");
    EXPECT_EQ(ReadProfileValue("N", "i", 5), TSettingValue(5));
    EXPECT_EQ(ReadProfileValue("F", "f", 2.5), TSettingValue(2.5));
    EXPECT_EQ(ReadProfileValue("D", "d", 1.0), TSettingValue(1.0));
    EXPECT_EQ(ReadProfileValue("B", "b", true), TSettingValue(true));
    EXPECT_EQ(testsupport::readText(profileFile("Inshore")), "[DATA]\nN=12abc\nF=1,5\nD=31/02/2020\nB=yes\n");
}

// The keys do not exist, so the default comes back in the kind the letter asks for: the text 12 as
// a number, 3 as text, 2 as true.
TEST_F(TypedAccess, ADefaultOfAnotherKindIsConverted) {
    EXPECT_EQ(ReadProfileValue("A", "i", std::string("12")), TSettingValue(12));
    EXPECT_EQ(ReadProfileValue("B", "s", 3), TSettingValue(std::string("3")));
    EXPECT_EQ(ReadProfileValue("C", "b", 2), TSettingValue(true));
    EXPECT_EQ(ReadProfileValue("D", "f", 2), TSettingValue(2.0));
}

// Redirecting DataPath after SetUp makes both writes target a folder whose parents do not exist.
// They must neither throw nor report a message, and the vessel name falls back to Unknown.
TEST_F(TypedAccess, WritesFailQuietlyWhereTheyMay) {
    uORV_Classes::ConfigRecord.DataPath = root() + "/no/such/folder";
    WriteAllUsersValue("VesselName", "s", std::string("x"));
    WriteProfileValue("GridSize", "i", 512);
    EXPECT_EQ(GetVesselName(), "Unknown");
    EXPECT_TRUE(messages.empty());
}
