// The rich-clipboard converter that stands where the word processor's
// automation ("Word.Application") would be: it takes the rich content of the
// clipboard reading (HTML), and saves it as one HTML document whose pictures
// lie in "<base name>.files/" beside it and are referred to as
// "<base name>.files/<picture>". data: pictures are decoded, local pictures
// copied, remote sources kept. RTF without HTML is not converted. It does
// not lay out, edit or print documents. Results as the automation gives
// them: 0 success, negative failure.
#pragma once

#include <string>

class CWordAutomation
{
public:
    CWordAutomation() = default;
    ~CWordAutomation();

    int Init();
    int Start();
    int AddDocument();
    int GetActiveDocument();
    int GetSelection();
    int Paste();
    int SaveAsHtml(const std::wstring& path);
    int CloseDocument();
    int Quit();

    // What Paste takes: the rich content of the current reading (UTF-8 HTML),
    // per thread, since each reading runs on its own worker.
    static void SetRichClipboard(const std::string& html);
    // Makes Start fail as when the converter is absent.
    static void SetAbsentForTesting(bool absent);

private:
    bool m_bStarted = false;
    bool m_bDocument = false;
    bool m_bSelection = false;
    std::string m_strContent;
};
