// The transfer task centre: the program's uploads and downloads of cloud
// files and the transfer-list window that shows them.
#pragma once

class CTaskProcessingCenter
{
public:
    // The process-wide task centre, made on first use.
    static CTaskProcessingCenter* GetInstance();

    // Shows the transfer-list window with texts of the language the value
    // names; the value is read again whenever the window shows its texts.
    void ShowTransferWnd(int* language);

private:
    CTaskProcessingCenter() = default;
    CTaskProcessingCenter(const CTaskProcessingCenter&) = delete;
    CTaskProcessingCenter& operator=(const CTaskProcessingCenter&) = delete;
};
