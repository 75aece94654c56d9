// A program folder whose start-up signs in to the security-center peer with
// mail accounts of the test Dovecot bound to the signed-in user, so the
// program's tree lists them; the sign-in window is typed into as a user does.
#pragma once

#include "client/engine/maildb/EmailDatabase.h"
#include "common/StringConversion.h"
#include "engine/protocol/MailServers.h"
#include "peers/security_center/SecurityCenterPeer.h"
#include "shell/program/ProgramRun.h"

#include <gtest/gtest.h>

namespace program_test {

struct SignedInProgram
{
    static constexpr const char* kCheck = "Tk7#pQ2wZx9";
    static constexpr const char* kKey = "R3plyK3y-0123456789abcdX";

    // accounts: address and whether it is IMAP (else POP3).
    SignedInProgram(const MailServers& servers, const std::string& user,
                    const std::vector<std::pair<std::string, bool>>& accounts)
        : peer(kCheck, kKey), profile(user), name(user), uid("uid-" + user)
    {
        ok = peer.Start();
        PeerAccount& account = peer.AddAccount(name, password, "13900003333");
        account.sysSuid = uid;
        // The center lists every mail account (the sign-in drops local ones it
        // does not list); the local settings are kept.
        std::string autoAccounts;
        for (const auto& [address, imap] : accounts) {
            PeerMailAccount mail;
            mail.address = address;
            mail.password = servers.Password(address);
            mail.config = {{"ACNT_NAME", address}, {"ACCESS_TYPE", imap ? "IMAP/SMTP" : "POP3/SMTP"}};
            account.bindings.push_back(mail);
            std::string key = "E" + address;
            std::replace(key.begin(), key.end(), '@', '.');
            autoAccounts += "<" + key + ">5</" + key + ">\n";
        }
        profile.SetDeployment("StartUpSignIn", "true");
        profile.SetDeployment("SecurityCenterCheckText", kCheck);
        profile.SetDeployment("SecurityCenterReplyKey", kKey);
        profile.env["DBUS_SESSION_BUS_ADDRESS"] = "";
        WriteFile(profile.bin + "Para.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<Para><Wardhollow>" +
                                                peer.Server() + "</Wardhollow></Para>\n");
        // No automatic receive; every common-folder row shown.
        WriteFile(profile.bin + "AutoLogin.xml",
                  "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<root>\n<iLanguage>1</iLanguage>\n<AutoLogin>" + name +
                      "</AutoLogin>\n<Frequent><a>1</a><a>1</a><a>1</a><a>1</a><a>1</a><a>1</a></Frequent>\n" +
                      autoAccounts + "</root>\n");
        dbPath = profile.DataFolder() + "VorUzur.sqlite";
        CEmailDatabase db(dbPath);
        SecurityAccountInfo row;
        row.Wd_AccountObj = row.Wd_AccountName = Utf8ToWide(name);
        row.Wd_AccountUID = Utf8ToWide(uid);
        ok = ok && db.InsertSafeCenterAccount(row);
        for (const auto& [address, imap] : accounts) {
            MailAccountInfo info = servers.Account(address, imap, false);
            ok = ok && db.InsertAccount(info, uid);
        }
    }

    // Starts the program, types the password into its sign-in window and
    // waits for its main window; empty on failure.
    std::string StartAndSignIn()
    {
        run = profile.Start();
        std::string box;
        if (!WaitFor([&] { return !(box = FindWindowNamed("SafeMailWnd")).empty() || !run.Running(); }) ||
            box.empty())
            return "";
        SettledGeometry(box);
        // The sign-in reaches the center and mounts the volume: long on a
        // busy machine.
        if (!TypeSignInPassword(profile, run.pid, box, password) ||
            !WaitFor([&] { return FindWindowNamed("SafeMailWnd").empty(); }, 60000))
            return "";
        std::string id;
        WaitFor([&] { return !(id = FindMainWindowOf(run.pid)).empty(); }, 60000);
        return id;
    }

    SecurityCenterPeer peer;
    Profile profile;
    std::string name, uid, password = "Rightpw12", dbPath;
    ProgramRun run;
    bool ok = false;
};

} // namespace program_test
