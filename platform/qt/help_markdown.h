// The program's help text (Markdown) made ready for Qt's Markdown reader.
//
// The help writes each command as a definition list entry: the term on a
// line of its own, then its text on lines beginning with ": " (continued on
// lines indented by blanks). CommonMark has no definition lists, so Qt would
// run term and text together as "Term : text". HelpMarkdown turns every such
// entry into the term as a bold paragraph and its text as an indented block
// quote beneath it; everything else passes unchanged, code blocks included.
#pragma once

#include <QString>

namespace kv::platform::qt {

QString HelpMarkdown(const QString& markdown);

}  // namespace kv::platform::qt
