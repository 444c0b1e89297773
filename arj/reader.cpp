#include "arj/arj.h"

const char* arj_status_text(int status) {
  switch (status) {
#define ARJ_STATUS_TEXT(value, name, text) \
  case value:                              \
    return text;
    ARJ_STATUSES(ARJ_STATUS_TEXT)
#undef ARJ_STATUS_TEXT
  }
  return nullptr;
}

const char* arj_status_name(int status) {
  switch (status) {
#define ARJ_STATUS_NAME(value, name, text) \
  case value:                              \
    return #name;
    ARJ_STATUSES(ARJ_STATUS_NAME)
#undef ARJ_STATUS_NAME
  }
  return nullptr;
}
