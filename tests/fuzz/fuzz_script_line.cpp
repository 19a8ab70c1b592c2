// The script line parser: one stored script line, cut to its effective line and read
// by every parse the interpreter has, whatever its kind.

#include "script/ScriptLanguage.h"
#include "tests/fuzz/FuzzCheck.h"

#include <cstdint>

using namespace script;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray line(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));

    const QByteArray effective = EffectiveLine(line);
    FUZZ_CHECK(effective.size() < LineBufferSize);
    FUZZ_CHECK(!effective.contains('\0'));
    FUZZ_CHECK(line.startsWith(effective));
    // The length check measures the line by the rule that cuts it.
    const int uncut = UncutEffectiveLength(line);
    FUZZ_CHECK(EffectiveLineTooLong(line) ? effective.size() == LineBufferSize - 1
                                          : effective.size() == uncut);
    ClassifyLine(effective);

    const CommandLine command = ParseCommandLine(effective);
    if (command.valid) {
        FUZZ_CHECK(command.command >= MinCommandNumber && command.command <= MaxCommandNumber);
    }
    const QByteArray sent = TranslateEscapes(command.data);
    FUZZ_CHECK(sent.size() <= command.data.size());
    const int frameByte = FirstFrameByte(sent);
    FUZZ_CHECK(frameByte == -1 || sent.contains(char(frameByte)));

    // An increment keeps the line's length: each run of digits keeps its width.
    FUZZ_CHECK(ApplyIncrements(line, command.steps).size() == line.size());
    FUZZ_CHECK(ApplyIncrements(effective, command.steps).size() == effective.size());

    const WaitLine wait = ParseWaitLine(effective);
    FUZZ_CHECK(wait.waitMs >= 0 && wait.waitMs <= MaxWaitMs);

    const RepeatLine repeat = ParseRepeatLine(effective);
    FUZZ_CHECK(!repeat.countValid ||
               (repeat.count >= MinRepeatCount && repeat.count <= MaxRepeatCount));
    FUZZ_CHECK(!repeat.labelValid ||
               (!repeat.label.isEmpty() && repeat.label.size() <= MaxLabelLength));
    IsLabelLine(line, repeat.label);

    MessageText(effective);

    for (int from = 0; from <= effective.size(); from += 7) {
        const ScriptNumber number = ReadNumber(effective, from);
        FUZZ_CHECK(number.end >= from && number.end <= effective.size());
        NumberToInt(number);
    }
    return 0;
}
