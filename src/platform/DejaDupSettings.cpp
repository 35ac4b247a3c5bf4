/*
 * Looks the schema up before any settings object is made, because GSettings aborts the process on
 * a missing schema or key. read() then takes each key through value(), which passes over absent or
 * differently typed keys, so the defaults in Values stay.
 */
#include "platform/DejaDupSettings.hpp"

#include <gio/gio.h>

namespace bw::DejaDupSettings {
namespace {

// The schema from the given folder, else from the system's schema folders.
GSettingsSchema* lookup(const std::optional<std::string>& folder) {
    // The default source is borrowed and not released here, while the returned schema is a
    // reference the caller must release.
    if (!folder) {
        GSettingsSchemaSource* source = g_settings_schema_source_get_default();
        return source ? g_settings_schema_source_lookup(source, schemaID, TRUE) : nullptr;
    }
    GError* error = nullptr;
    GSettingsSchemaSource* source =
        g_settings_schema_source_new_from_directory(folder->c_str(), nullptr, FALSE, &error);
    if (error) g_error_free(error);
    if (!source) return nullptr;
    // FALSE keeps the search to this folder.
    GSettingsSchema* schema = g_settings_schema_source_lookup(source, schemaID, FALSE);
    g_settings_schema_source_unref(source);
    return schema;
}

// The key's value when the schema has it with that type.
GVariant* value(GSettings* settings, GSettingsSchema* schema, const char* key, const GVariantType* type) {
    // Asking for a key the schema lacks would abort. A returned value is owned by the caller.
    if (!g_settings_schema_has_key(schema, key)) return nullptr;
    GVariant* v = g_settings_get_value(settings, key);
    if (v && g_variant_is_of_type(v, type)) return v;
    if (v) g_variant_unref(v);
    return nullptr;
}

// Leaves out untouched when the key is missing or not a string.
void text(GSettings* settings, GSettingsSchema* schema, const char* key, std::string& out) {
    if (GVariant* v = value(settings, schema, key, G_VARIANT_TYPE_STRING)) {
        out = g_variant_get_string(v, nullptr);
        g_variant_unref(v);
    }
}

// An ISO 8601 time with its zone; a time without a zone is taken as UTC.
std::optional<double> stamp(GSettings* settings, GSettingsSchema* schema, const char* key) {
    std::string written;
    text(settings, schema, key, written);
    if (written.empty()) return std::nullopt;
    GTimeZone* utc = g_time_zone_new_utc();
    GDateTime* time = g_date_time_new_from_iso8601(written.c_str(), utc);
    g_time_zone_unref(utc);
    if (!time) return std::nullopt;
    // The Unix time has whole seconds only, so the fraction is added: 250000 microseconds become
    // 0.25.
    const double seconds = static_cast<double>(g_date_time_to_unix(time)) + g_date_time_get_microsecond(time) / 1e6;
    g_date_time_unref(time);
    return seconds;
}

} // namespace

bool installed(const std::optional<std::string>& schemaDirectory) {
    GSettingsSchema* schema = lookup(schemaDirectory);
    if (!schema) return false;
    g_settings_schema_unref(schema);
    return true;
}

std::optional<Values> read(const std::optional<std::string>& schemaDirectory) {
    GSettingsSchema* schema = lookup(schemaDirectory);
    if (!schema) return std::nullopt;
    // The null arguments select the default backend and the schema's own path.
    GSettings* settings = g_settings_new_full(schema, nullptr, nullptr);
    Values out;
    out.lastBackup = stamp(settings, schema, "last-backup");
    out.lastRun = stamp(settings, schema, "last-run");
    text(settings, schema, "backend", out.backend);
    if (GVariant* v = value(settings, schema, "periodic", G_VARIANT_TYPE_BOOLEAN)) {
        out.periodic = g_variant_get_boolean(v);
        g_variant_unref(v);
    }
    if (GVariant* v = value(settings, schema, "periodic-period", G_VARIANT_TYPE_INT32)) {
        out.periodDays = g_variant_get_int32(v);
        g_variant_unref(v);
    }
    g_object_unref(settings);
    g_settings_schema_unref(schema);
    return out;
}

} // namespace bw::DejaDupSettings
