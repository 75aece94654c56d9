// The user-interface text table: the texts the main program shows, one per
// string identifier, filled from the resource library of the chosen language
// (PellomirCH for 0, PellomirEN for 1). Entries exist for the whole run and
// are empty until loaded. Loaders run on the user-interface thread; readers
// on any thread get a copy taken under the table's lock, so they see the whole
// old or the whole new text, never a pointer into a library.
#pragma once

#include "platform/win/WinTypes.h"

#include <atomic>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

inline constexpr int kUITextCount = 661;
inline constexpr int kLanguageLoaderTextCount = 467;

// The main program's resource library; null while none is loaded.
extern HMODULE g_hEmailPellomir;
// The language to load: 0 Chinese, 1 English, any other value none.
extern std::atomic<int> g_nLanguage;

class CUITextTable
{
public:
    CUITextTable();

    // The entry's current text; empty for an identifier outside the table.
    std::wstring operator[](UINT id) const;
    bool Contains(UINT id) const;
    // False, and nothing added, for an identifier outside the table.
    bool Set(UINT id, const std::wstring& text);
    // Replaces several entries at once (skipping identifiers outside the table).
    void Set(const std::vector<std::pair<UINT, std::wstring>>& texts);

    // Every identifier of the table, ascending.
    static const std::vector<UINT>& Ids();

private:
    static int IndexOf(UINT id);

    mutable std::mutex m_lock;
    std::vector<std::wstring> m_texts;
};

extern CUITextTable UIText;

// The identifiers the language loader fills, in the order it reads them.
const std::vector<UINT>& LanguageLoaderTextIds();

// The one-text step: the library's text of an identifier read through a
// 260-character buffer (so at most 259 characters); empty without a library
// or when the library lacks the identifier.
std::wstring ReadUIText(UINT id);
// The table's text, else the library's: for texts no loader run reads.
std::wstring TableOrLibraryText(UINT id);
// A window's own text in the language in force: the loaded library's, else
// the table's entry, else (no language loaded at all) the fallback.
std::wstring LanguageText(UINT id, const wchar_t* fallback);
// Entry id takes its text from the loaded library; nothing without one.
void LoadUIText(UINT id);
// The same for every identifier from first to last (a window's block).
void LoadUITextRange(UINT first, UINT last);

// The fourteen entries the start-up loads before any window exists.
const std::vector<UINT>& StartupTextIds();
// The start-up's load: frees the held library, loads the one of g_nLanguage
// and fills the start-up entries; without a library they keep their texts.
void LoadLanguageResources();

// The language loader: frees the held library, loads the one of g_nLanguage,
// fills the language-loader entries and rebuilds the derived tables. Without
// a usable library every text and table stays as it was.
void LoadUITexts();
inline void ReloadInterfaceTexts()
{
    LoadUITexts();
}

// Recomposes the mail-list caption tables and the security-center result
// texts (client/engine/BuiltinTextTables.h) from the table's entries.
void RebuildDerivedTexts();
