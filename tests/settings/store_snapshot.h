// What the settings store holds, as one byte string, so two stores can be compared: the byte
// order mark and every section that has entries a write would keep, with those entries in
// order. Sections without such entries and removed entries are left out, as a write leaves
// them out. Shared by the settings suites and the settings fuzz target (no GoogleTest here).
#ifndef RAVELIN_TESTS_SETTINGS_STORE_SNAPSHOT_H
#define RAVELIN_TESTS_SETTINGS_STORE_SNAPSHOT_H

#include <string>

#include "settings/ini_store.h"

// Each text goes in with its length in front, so no byte inside one can fake a boundary.
inline void AppendSnapshotText(std::string &out, const char *text)
{
    std::string bytes = text ? text : "";
    out += std::to_string(bytes.size()) + ":" + bytes + " ";
}

inline std::string StoreSnapshot()
{
    if (!SettingsStore.sections)
        return "no store";
    std::string out = SettingsStore.byteOrderMark ? "bom\n" : "\n";
    for (int i = 0; i < SettingsStore.count; i++) {
        const IniSection &section = SettingsStore.sections[i];
        std::string lines;
        for (int j = 0; j < section.count; j++) {
            const IniEntry &entry = section.entries[j];
            if (!entry.key[0])
                continue;
            lines += entry.isComment ? "  comment " : "  key ";
            AppendSnapshotText(lines, entry.key);
            if (!entry.isComment)
                AppendSnapshotText(lines, entry.value);
            lines += "\n";
        }
        if (lines.empty())
            continue;
        out += i == 0 ? std::string("top\n") : "section ";
        if (i > 0) {
            AppendSnapshotText(out, section.name);
            out += "\n";
        }
        out += lines;
    }
    return out;
}

#endif
