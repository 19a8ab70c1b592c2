// Script file loading: any bytes as a script file, read from disk, split into lines,
// shown in the editor and saved again. What is saved loads back as the same lines, and
// every byte of a line survives the editor.

#include "script/ScriptFiles.h"
#include "tests/fuzz/FuzzCheck.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdint>

using namespace script;

namespace {
QTemporaryDir* folder = nullptr;
}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static QCoreApplication app(*argc, *argv);
    // Saving syncs the file to disk; in memory that costs nothing.
    const QString base =
        QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm") : QDir::tempPath();
    static QTemporaryDir dir(base + QStringLiteral("/fuzz_script_file-XXXXXX"));
    folder = &dir;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QString path = folder->filePath(QStringLiteral("script.inp"));
    {
        QFile file(path);
        FUZZ_CHECK(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        FUZZ_CHECK(file.write(input) == input.size());
    }

    QByteArray bytes;
    QString error;
    FUZZ_CHECK(ReadScriptFile(path, &bytes, &error));
    FUZZ_CHECK(bytes == input);

    const QList<QByteArray> lines = SplitScriptLines(bytes);
    for (const QByteArray& line : lines) {
        FUZZ_CHECK(!line.contains('\n') && !line.contains('\r'));
        FUZZ_CHECK(EditorTextToScript(ScriptTextToEditor(line)) == line);
    }
    const QByteArray description = ScriptDescription(lines);
    FUZZ_CHECK(description.size() <= MaxDescriptionLength);
    FUZZ_CHECK(!description.contains('\0'));
    ScriptStatusCaption(path, description);

    // Saved and loaded again, the script has the same lines.
    const QByteArray saved = JoinScriptLines(lines);
    FUZZ_CHECK(WriteScriptFile(path, saved, &error));
    QByteArray reloaded;
    FUZZ_CHECK(ReadScriptFile(path, &reloaded, &error));
    FUZZ_CHECK(reloaded == saved);
    FUZZ_CHECK(SplitScriptLines(reloaded) == lines);

    // The whole text through the editor and back keeps every byte.
    FUZZ_CHECK(EditorTextToScript(ScriptTextToEditor(bytes)) == bytes);

    // The editor shows the lines with LF line ends; its lines are the file's lines.
    const QString shown = ScriptTextToEditor(ScriptTextWithLfLineEnds(bytes));
    QStringList editorLines = shown.split(QLatin1Char('\n'));
    if (shown.isEmpty() || shown.endsWith(QLatin1Char('\n'))) {
        editorLines.removeLast();
    }
    QList<QByteArray> fromEditor;
    for (const QString& line : editorLines) {
        fromEditor.append(EditorTextToScript(line));
    }
    FUZZ_CHECK(fromEditor == lines);
    return 0;
}
