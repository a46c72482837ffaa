#pragma once
// Everything a dialog needs from the window layer.
#include "platform/os/cstring.hpp"
#include "platform/ui/controls.hpp"
#include "platform/ui/dialog.hpp"
#include "platform/ui/host.hpp"
#include "platform/ui/list_ctrl.hpp"
#include "platform/ui/menu.hpp"
#include "platform/ui/res_strings.hpp"
#include "platform/ui/window.hpp"
