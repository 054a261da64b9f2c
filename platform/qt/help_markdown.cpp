/*
 * Rewrites the help text in one pass: a line counts as a term by what stands before and after it,
 * its whole definition is then taken at once, and the scan goes on behind it.
 */
#include "platform/qt/help_markdown.h"

#include <QStringList>

namespace kv::platform::qt {

namespace {

bool IsBlank(const QString& line) { return line.trimmed().isEmpty(); }

bool StartsDefinition(const QString& line) { return line.startsWith(": ") || line == ":"; }

bool IsFence(const QString& line) { return line.trimmed().startsWith("```"); }

}  // namespace

QString HelpMarkdown(const QString& markdown) {
  const QStringList lines = markdown.split('\n');
  QStringList out;
  bool in_fence = false;
  for (qsizetype i = 0; i < lines.size(); ++i) {
    const QString& line = lines[i];
    if (IsFence(line)) in_fence = !in_fence;
    // A blank line or the start of the text must come before a term, so the last line of an
    // ordinary paragraph is not taken for one.
    const bool term = !in_fence && !IsBlank(line) && !StartsDefinition(line) &&
                      i + 1 < lines.size() && StartsDefinition(lines[i + 1]) &&
                      (i == 0 || IsBlank(lines[i - 1]));
    if (!term) {
      out << line;
      continue;
    }
    out << "**" + line.trimmed() + "**" << "";
    // The definition: its first line, then the indented lines that go on.
    qsizetype j = i + 1;
    // The first character is the colon: ": Opens a file" becomes "> Opens a file".
    out << "> " + lines[j].mid(1).trimmed();
    while (j + 1 < lines.size() && !IsBlank(lines[j + 1]) &&
           (lines[j + 1].startsWith(' ') || lines[j + 1].startsWith('\t'))) {
      out << "> " + lines[++j].trimmed();
    }
    i = j;
  }
  return out.join('\n');
}

}  // namespace kv::platform::qt
