#include "platform/core/x11activation.h"

namespace kefan {

void ActivateWithStartupId(QWidget&, const std::string&) {}

}  // namespace kefan
