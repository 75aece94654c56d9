// The one control center the program's own calls reach: the program installs
// it at start, tests install their own.
#pragma once

class IControlCenter;

void SetControlCenter(IControlCenter* center);
// Null until one is installed.
IControlCenter* GetControlCenter();
