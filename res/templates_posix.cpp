// The resources of zkstub.rc as the POSIX dialog manager reads them: the
// same template, item for item, and the same icon id.
#include "platform/posix/resources.h"
#include "res/resource.h"

namespace zk {

namespace {

const DialogItemTemplate kUnpackItems[] = {
    {IDCANCEL, "button", "Cancel", 0, 191, 34, 50, 14, 0x50010000},
    {IDC_UNPACK_TEXT, "static", "Extracting files for installation.......", 0, 40, 7, 200, 8,
     0x50020000},
    {IDC_UNPACK_PROGRESS, "msctls_progress32", "Progress1", 0, 41, 17, 200, 11, 0x50800000},
    {IDC_UNPACK_ICON, "static", nullptr, IDI_UNPACK, 12, 8, 20, 20, 0x50000003},
};

const DialogTemplate kUnpack = {
    IDD_UNPACK, 0x90C000C0, 0x00040000, 0, 0, 248, 55, "Unpacking ....", 8, "MS Sans Serif",
    kUnpackItems, static_cast<int>(sizeof kUnpackItems / sizeof kUnpackItems[0])};

}  // namespace

const DialogTemplate* find_dialog_template(int id) { return id == IDD_UNPACK ? &kUnpack : nullptr; }

bool has_icon_resource(int id) { return id == IDI_UNPACK; }

}  // namespace zk
