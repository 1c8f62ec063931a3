// The library's notices of one piece of work, named: while a NoticeContext
// lives, a notice the library raises on this thread reaches standard error
// as "CONTEXT: CAPTION: TEXT" (CONTEXT "tavix fit: FILE", or "tavix fit:
// FILE: cycle 3" for a cycle of a study).
// Where the library shows its notices in a message box (Windows) it does
// nothing.
#pragma once

#include <string>

namespace tavix::tool {

class NoticeContext {
public:
    explicit NoticeContext(std::string context);
    ~NoticeContext();
    NoticeContext(const NoticeContext&) = delete;
    NoticeContext& operator=(const NoticeContext&) = delete;

    const std::string& text() const { return context_; }
    // The innermost context of this thread; null outside every one.
    static const NoticeContext* current();

private:
    std::string context_;
    const NoticeContext* outer_;
};

}  // namespace tavix::tool
