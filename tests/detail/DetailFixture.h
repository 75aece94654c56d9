// The mail panel over the test Dovecot, with the test folder's tree row
// selected as the user selects it before opening its mails.
#pragma once

#include "readpane/ReadPaneFixture.h"

namespace detail_test {

class DetailFixture : public readpane_test::ReadPaneServer
{
protected:
    // The tree again with the received folder; its row selected, its mails listed.
    void SelectFolderRow()
    {
        panel->ReloadMailBoxTree();
        DuiPumpPending();
        std::string rows;
        for (int i = 0; i < tree->GetCount(); ++i) {
            rows += WideToUtf8(tree->GetItemAt(i)->GetUserData().c_str()) + " ";
            if (tree->GetItemAt(i)->GetUserData() == Utf8ToWide(folder).c_str()) {
                tree->SelectItem(i);
                DuiPumpPending();
                panel->ShowFolderMails(Utf8ToWide(folder));
                ASSERT_TRUE(mailview_test::WaitForFolderRows(*panel));
                return;
            }
        }
        FAIL() << "no tree row for " << folder << " in " << rows;
    }
};

} // namespace detail_test
