#include "notice_context.h"

namespace tavix::tool {

// The library shows its notices in a message box, which names the routine.
NoticeContext::NoticeContext(std::string context) : context_(std::move(context)), outer_(nullptr) {}
NoticeContext::~NoticeContext() = default;

}  // namespace tavix::tool
