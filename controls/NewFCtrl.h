// The drive and directory pickers, used as a pair.
#pragma once

#include "controls/NewDirectoryListBox.h"
#include "controls/NewDriveComboBox.h"
