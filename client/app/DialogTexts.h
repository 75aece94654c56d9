// The texts of the file and folder helpers' messages by text-table id
// (10308 caption, 10376 to 10378). Until the text table is loaded they are
// the English texts; this is the one place to point at the table.
#pragma once

#include <string>

std::wstring DialogText(unsigned id);
