// The web engine's own switches that keep its GL display out of this
// process while its views draw in software (EngineSwitches.cpp says why).
#pragma once

namespace DuiLib {

// Before the first view is made.
void SetSoftwareDrawingSwitches();
// Once the first view's page process has started: the engine has read them,
// and programs we start are not to inherit them.
void DropSoftwareDrawingSwitches();

} // namespace DuiLib
