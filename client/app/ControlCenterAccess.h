// The one control center the program's own calls reach: the program installs
// it at start, tests install their own.
#pragma once

class IAccountCookieStore;
class IControlCenter;

void SetControlCenter(IControlCenter* center);
// Null until one is installed.
IControlCenter* GetControlCenter();
// The web sessions kept in the installed control center's account records,
// so that web-API calls and the transfer centre share them; accounts it does
// not know are kept in memory.
IAccountCookieStore& ControlCenterCookieStore();
