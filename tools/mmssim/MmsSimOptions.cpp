/*
 * Keeps the command line in one table: each row pairs an option's name, value word and help text
 * with a function that checks the value and stores it in MmsSimOptions. parseMmsSimArguments walks
 * the arguments and runs the matching row's function, and mmsSimUsage prints the same rows, so a
 * new option needs a row here and a field to write to. The parsed fields then go two ways: applyTo
 * copies the device's forms into an MmsSimDevice, while the faults stay in a struct of their own
 * for the caller to pass on.
 */
#include "mmssim/MmsSimOptions.h"

#include <functional>
#include <limits>
#include <type_traits>

namespace quorvel::sim {

namespace {

using O = MmsSimOptions;
using Setter = std::function<bool(O &, const QString &)>;

struct Option {
  // Compared with the whole argument, dashes included, so --port=5 does not match --port.
  const char *name;
  const char *value;  // nullptr: a flag
  const char *help;
  // False refuses the value and ends the parse. A flag's setter gets an empty string and ignores
  // it.
  Setter set;
};

// A number (decimal, or hexadecimal after 0x) within [lo, hi] into a field of the options or of their faults.
template <typename Owner>
Setter number(int Owner::*field, int lo, int hi = std::numeric_limits<int>::max())
{
  return [=](O &o, const QString &v) {
    bool ok = false;
    // Base 0 lets the prefix choose the base: 0x21 is 33, and a leading 0 means octal, so 010 is
    // 8. Text that is no number, or does not fit an int, clears ok.
    const int n = v.toInt(&ok, 0);
    if (!ok || n < lo || n > hi)
      return false;
    // Owner is deduced from the member pointer, so &MmsSimFaults::lateFrom writes into o.faults
    // and &O::port into o itself. The test has to be constexpr, because a member pointer of one
    // struct does not compile against the other.
    if constexpr (std::is_same_v<Owner, MmsSimFaults>)
      o.faults.*field = n;
    else
      o.*field = n;
    return true;
  };
}

Setter flag(bool O::*field)
{
  // The assignment yields true, which doubles as the setter's success.
  return [=](O &o, const QString &) { return o.*field = true; };
}

const QList<Option> &options()
{
  // Built on the first call and constant from then on, so the parser can keep a pointer to a row
  // after its search loop.
  static const QList<Option> all = {
      {"--config", "FILE", "device content file (kind, serial, journal counts, variables)",
       [](O &o, const QString &v) {
         o.config = v;
         return true;
       }},
      {"--fc1", nullptr, "an FC1 flow computer instead of a QSonic meter", flag(&O::fc1)},
      {"--port", "PORT", "loopback port to listen on (0: any free port)", number(&O::port, 0, 65535)},
      {"--info-report", nullptr, "\"PI_Info\" texts in an information report after a null Start response",
       flag(&O::infoAsReport)},
      {"--logs-first", nullptr, "the log journals listed before the other journals", flag(&O::logJournalsFirst)},
      {"--text-form", "mms|visible|annotation",
       "log texts as MMS strings, visible-strings or the entries' annotations",
       [](O &o, const QString &v) {
         using F = MmsSimDevice::TextForm;
         // The spelling must match exactly, case included: --text-form MMS matches no row and is
         // refused.
         const QList<std::pair<QString, F>> forms = {
             {QStringLiteral("mms"), F::MmsString},
             {QStringLiteral("visible"), F::VisibleString},
             {QStringLiteral("annotation"), F::Annotation}};
         for (const auto &[name, form] : forms)
           if (v == name) {
             o.textForm = form;
             return true;
           }
         return false;
       }},
      {"--bilingual-texts", nullptr, "log texts as \"en Entry N running; \" before the Russian text",
       flag(&O::bilingualTexts)},
      {"--identifier-last-octet", "OCTET", "the last octet of every entry identifier (0x21 ...)",
       number(&O::identifierLastOctet, 0, 255)},
      {"--entry-length-octet", "OCTET", "each entry padded until the last octet of its length is OCTET (0x90, 0x87)",
       number(&O::entryLengthLowOctet, 0, 255)},
      {"--names-per-reply", "N", "a name list answer holds at most N names, moreFollows while more follow",
       number(&O::namesPerReply, 1)},
      {"--ignore-start", nullptr, "journal pages from the first entry whatever the start entry asked",
       flag(&O::ignoreStartEntry)},
      {"--ignore-count", nullptr, "journal pages as long as an answer holds whatever the count asked",
       flag(&O::ignoreCount)},
      {"--ignore-continue-after", nullptr, "name lists from the first name whatever continueAfter names",
       flag(&O::ignoreContinueAfter)},
      {"--refuse-description", "PREFIX", "an error PDU for the \"Arch(:\" description of journals named PREFIX...",
       [](O &o, const QString &v) {
         // Stored before the check, so a refused empty PREFIX has already replaced the field.
         o.refusedDescriptionOf = v.toLatin1();
         return !v.isEmpty();
       }},
      {"--reply-delay", "MS", "every answer MS late", number(&MmsSimFaults::replyDelayMs, 0)},
      {"--late-from", "N", "--reply-delay from request N on", number(&MmsSimFaults::lateFrom, 1)},
      {"--trickle", "BYTES", "every answer in pieces of BYTES, 30 ms apart", number(&MmsSimFaults::trickleBytes, 1)},
      {"--stale-duplicate", "N", "the previous answer sent again before the answer to request N",
       number(&MmsSimFaults::staleDuplicateAtRequest, 1)},
      {"--wrong-invoke-id", "N", "the answer to request N first sent with another invoke ID",
       number(&MmsSimFaults::wrongInvokeIdAtRequest, 1)},
      {"--wrong-invoke-id-only", nullptr, "... and never with its own",
       [](O &o, const QString &) { return o.faults.wrongInvokeIdOnly = true; }},
      {"--resend-answer", "K", "the answer to request K sent again before the answer named by --resend-before",
       number(&MmsSimFaults::resendAnswerOf, 1)},
      {"--resend-before", "N", "the request before whose answer --resend-answer goes out",
       number(&MmsSimFaults::resendBeforeRequest, 1)},
      {"--late-duplicate", "N", "the answer to request N sent again 900 ms (--late-duplicate-ms) after it",
       number(&MmsSimFaults::lateDuplicateOf, 1)},
      {"--late-duplicate-ms", "MS", "how long after its answer the late duplicate goes out",
       number(&MmsSimFaults::lateDuplicateMs, 0)},
      {"--resend-under-id", "K", "the answer to request K sent again under the invoke ID of --resend-under-id-before",
       number(&MmsSimFaults::resendUnderIdOf, 1)},
      {"--resend-under-id-before", "N", "the request under whose invoke ID, before its answer, --resend-under-id goes out",
       number(&MmsSimFaults::resendUnderIdBefore, 1)},
      {"--report-before", "N", "an unsolicited information report (--report-text) before the answer to request N",
       number(&MmsSimFaults::reportBeforeRequest, 1)},
      {"--report-text", "TEXT", "the text of the unsolicited report (\"ArchRange=2\\n72\\n\" when not given)",
       [](O &o, const QString &v) {
         // Turns a typed backslash and n into one line feed, so the shell needs no real line
         // break: 'ArchRange=3\n80\n' arrives as two lines.
         o.faults.reportText = v.toUtf8().replace("\\n", "\n");
         return true;
       }},
      {"--report-lag", "MS", "the information report behind a null Start response MS after it",
       number(&MmsSimFaults::reportLagMs, 0)},
      {"--range-twice", "N", "range request N answered twice: with --range-twice-text first, then rightly",
       number(&MmsSimFaults::rangeTwiceAtRequest, 1)},
      {"--range-twice-text", "TEXT", "the other answer's numbers (\"=2\\n72\\n\" when not given)",
       [](O &o, const QString &v) {
         // The same escape as in --report-text, since these numbers are separated by line feeds
         // too.
         o.faults.rangeTwiceText = v.toUtf8().replace("\\n", "\n");
         return true;
       }},
      {"--range-twice-right-first", nullptr, "the right answer first, the other one second",
       [](O &o, const QString &) { return o.faults.rangeTwiceRightFirst = true; }},
      {"--range-twice-lag", "MS", "the second answer MS after the first", number(&MmsSimFaults::rangeTwiceLagMs, 0)},
      {"--range-twice-reports", nullptr, "one null Start response followed by the two reports",
       [](O &o, const QString &) { return o.faults.rangeTwiceReports = true; }},
      {"--range-twice-from-on", nullptr, "every range request from N on answered twice",
       [](O &o, const QString &) { return o.faults.rangeTwiceFromOn = true; }},
      {"--oversized-tpkt", "N", "a TPKT header announcing 65535 bytes before the answer to request N",
       number(&MmsSimFaults::oversizedTpktAtRequest, 1)},
      {"--help", nullptr, "this text", flag(&O::help)},
  };
  return all;
}

}  // namespace

// Copies only what shapes the device's answers. config, fc1, port and help are for the program
// itself, and faults go to MmsSimulator::setFaults, so a new form needs a line here besides its
// option. No lock is taken here; the caller gets one by running this inside
// MmsSimulator::withDevice.
void MmsSimOptions::applyTo(MmsSimDevice &d) const
{
  d.infoAsReport = infoAsReport;
  d.logJournalsFirst = logJournalsFirst;
  // The default -1 lies outside the 0 to 255 that the option accepts, so an octet of 0 and no
  // octet asked for stay distinct. The same holds for identifierLastOctet.
  d.entryLengthLowOctet = entryLengthLowOctet;
  d.identifierLastOctet = identifierLastOctet;
  d.textForm = textForm;
  d.bilingualTexts = bilingualTexts;
  d.namesPerReply = namesPerReply;
  d.ignoreStartEntry = ignoreStartEntry;
  d.ignoreCount = ignoreCount;
  d.ignoreContinueAfter = ignoreContinueAfter;
  d.refusedDescriptionOf = refusedDescriptionOf;
}

// Options take effect from left to right: a repeated one keeps its last value, and those before a
// bad one stay set in out when false comes back. --help does not end the walk, so a bad option
// after it still fails.
bool parseMmsSimArguments(const QStringList &arguments, MmsSimOptions &out, QString *error)
{
  auto fail = [&](const QString &why) {
    if (error)
      *error = why;
    return false;
  };
  for (qsizetype i = 0; i < arguments.size(); ++i) {
    const Option *option = nullptr;
    for (const Option &o : options())
      if (arguments[i] == QLatin1String(o.name))
        option = &o;
    if (!option)
      return fail(QStringLiteral("unknown option %1").arg(arguments[i]));
    QString value;
    // The next argument is taken whatever it looks like: in "--config --fc1" the file is named
    // --fc1 and the flag stays off. Advancing i keeps the loop from reading the value as an
    // option.
    if (option->value) {
      if (i + 1 >= arguments.size())
        return fail(QStringLiteral("%1 needs %2").arg(arguments[i], QLatin1String(option->value)));
      value = arguments[++i];
    }
    // Both texts go in with one arg call, so a "%2" typed inside the value is printed as it is and
    // not filled in.
    if (!option->set(out, value))
      return fail(QStringLiteral("bad value \"%1\" of %2").arg(value, QLatin1String(option->name)));
  }
  return true;
}

QString mmsSimUsage()
{
  QString text = QStringLiteral("usage: mmssim [OPTION]...\n"
                                "A QSonic meter or FC1 flow computer speaking MMS over ISO-on-TCP on 127.0.0.1.\n"
                                "Requests are counted from 1 on each connection.\n");
  for (const Option &o : options()) {
    const QString head = QLatin1String(o.name) + (o.value ? u' ' + QLatin1String(o.value) : QString());
    // The negative width pads on the right to 34 columns, the length of the longest head,
    // "--text-form mms|visible|annotation". A longer head would not be cut but would push its help
    // text out of the column.
    text += QStringLiteral("  %1  %2\n").arg(head, -34).arg(QLatin1String(o.help));
  }
  return text;
}

}  // namespace quorvel::sim
