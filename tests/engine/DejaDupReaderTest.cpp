#include "engine/DejaDupReader.hpp"

#include "support/TempDir.hpp"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <cstdlib>

namespace bw {
namespace {

// A compiled copy of the backup tool's schema (the keys Brimwell reads) in a
// private folder, with the memory settings backend: nothing of the user's
// own settings is read or written.
class DejaDupReaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("GSETTINGS_BACKEND", "memory", 1);
        tmp.write("schemas/org.gnome.DejaDup.gschema.xml",
                  "<schemalist><schema id='org.gnome.DejaDup' path='/org/gnome/deja-dup/'>"
                  "<key name='last-backup' type='s'><default>''</default></key>"
                  "<key name='last-run' type='s'><default>''</default></key>"
                  "<key name='periodic' type='b'><default>false</default></key>"
                  "<key name='periodic-period' type='i'><default>7</default></key>"
                  "<key name='backend' type='s'><default>'auto'</default></key>"
                  "</schema></schemalist>");
        const std::string command = "glib-compile-schemas " + (tmp / "schemas") + " 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0);
    }

    void set(const char* key, GVariant* value) {
        GSettingsSchemaSource* source =
            g_settings_schema_source_new_from_directory((tmp / "schemas").c_str(), nullptr, FALSE, nullptr);
        ASSERT_NE(source, nullptr);
        GSettingsSchema* schema = g_settings_schema_source_lookup(source, DejaDupSettings::schemaID, FALSE);
        GSettings* settings = g_settings_new_full(schema, nullptr, nullptr);
        EXPECT_TRUE(g_settings_set_value(settings, key, value));
        g_object_unref(settings);
        g_settings_schema_unref(schema);
        g_settings_schema_source_unref(source);
    }

    BackupStatus read(Date now) { return DejaDupReader::status(DejaDupSettings::read(tmp / "schemas"), now); }

    test::TempDir tmp;
};

TEST_F(DejaDupReaderTest, SettingsGiveTheBackupStatus) {
    const Date now = Date::fromEpoch(1'765'000'000); // 2025-12-06T05:46:40Z
    EXPECT_TRUE(DejaDupSettings::installed(tmp / "schemas"));
    // Never run, no schedule: known to be not set up.
    EXPECT_EQ(read(now), BackupStatus{.configured = false});

    set("periodic", g_variant_new_boolean(TRUE));
    EXPECT_EQ(read(now), BackupStatus{.configured = true});

    set("backend", g_variant_new_string("local"));
    set("last-run", g_variant_new_string("2025-12-06T04:00:00.250000Z"));
    set("last-backup", g_variant_new_string("2025-12-06T03:46:40.5Z"));
    const BackupStatus done = read(now);
    EXPECT_EQ(done.configured, true);
    EXPECT_EQ(done.destinationName, "Local folder");
    ASSERT_TRUE(done.lastBackup);
    EXPECT_DOUBLE_EQ(done.lastBackup->sinceEpoch, 1'765'000'000 - 7200 + 0.5);
    // What the settings cannot tell stays unknown.
    EXPECT_FALSE(done.connected);
    EXPECT_FALSE(done.running);
    EXPECT_FALSE(done.needsFullDiskAccess);

    // A date after now or one that does not read is not believed; an unknown
    // destination kind is not named.
    EXPECT_FALSE(read(Date::fromEpoch(1'765'000'000 - 86'400)).lastBackup);
    set("last-backup", g_variant_new_string("yesterday"));
    set("backend", g_variant_new_string("auto"));
    EXPECT_EQ(read(now), BackupStatus{.configured = true});
}

TEST(DejaDupReader, WithoutTheSchemaTheToolIsAbsentAndEveryFieldUnknown) {
    test::TempDir empty;
    EXPECT_FALSE(DejaDupSettings::installed(empty.path()));
    EXPECT_FALSE(DejaDupSettings::read(empty.path()));
    EXPECT_EQ(DejaDupReader::status(std::nullopt, Date::now()), BackupStatus{});
}

} // namespace
} // namespace bw
