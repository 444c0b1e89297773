// The program's resources as the POSIX dialog manager reads them. Windows
// takes them from the resource section that windres builds from res/*.rc;
// on POSIX the program links the same templates as tables (res/), which
// define the functions below.
#pragma once

#include "platform/uitypes.h"

namespace zk {

struct DialogItemTemplate {
  int id;
  const char* window_class;  // "button", "static", "msctls_progress32"
  const char* text;          // nullptr when the item names a resource instead
  int resource;              // the icon of an SS_ICON item, else 0
  short x, y, cx, cy;        // dialog units
  DWORD style;
};

struct DialogTemplate {
  int id;
  DWORD style;
  DWORD ex_style;
  short x, y, cx, cy;  // dialog units
  const char* caption;
  int point_size;
  const char* typeface;
  const DialogItemTemplate* items;
  int item_count;
};

// The dialog template of resource id `id`, or nullptr.
const DialogTemplate* find_dialog_template(int id);
// Whether the program has an icon of resource id `id`.
bool has_icon_resource(int id);

}  // namespace zk
