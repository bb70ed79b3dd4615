/*
 * Finds a queue name for a ringing call by trying sources in turn and keeping the first usable
 * answer. resolveIncomingQueueName chains them: the given text and queue id, a "queue - number"
 * From display, the account's DIDs searched for in the INVITE, and last the names and called
 * numbers gathered by queueHintFromSipInvite. queueFromSipInvite looks at the From texts alone and
 * also returns the display to keep. A source that yields nothing returns an empty optional, which
 * lets the next one run, so the order of the calls is the order of preference.
 */
#include "services/sip/incoming_queue_naming.h"

#include "core/utils/app_logger.h"
#include "models/contact_phone_utils.h"
#include "services/sip/remote_identity.h"

#include <QRegularExpression>

#include <algorithm>

namespace tolvane {
namespace {

// Group 1 ends at "@", ">", ";" or white space, so "<sip:100@pbx;x=1>" gives "100".
const QRegularExpression& sipUserPattern() {
  static const QRegularExpression p(QStringLiteral("sips?:([^@>;\\s]+)"), QRegularExpression::CaseInsensitiveOption);
  return p;
}

const QRegularExpression& telPattern() {
  static const QRegularExpression p(QStringLiteral("tel:([+\\d]+)"), QRegularExpression::CaseInsensitiveOption);
  return p;
}

// Headers that may name the number the caller dialled.
const QStringList& calledNumberHeaders() {
  static const QStringList names{
      QStringLiteral("Diversion"),           QStringLiteral("P-Called-Party-ID"), QStringLiteral("History-Info"),
      QStringLiteral("X-DID"),               QStringLiteral("X-Called-DID"),      QStringLiteral("X-Original-DNID"),
      QStringLiteral("X-Destination-Number")};
  return names;
}

// queueLine in queueHintFromSipInvite() spells out the same three names; a header added here must
// be added there too.
const QStringList& queueNameHeaders() {
  static const QStringList names{QStringLiteral("X-Queue-Name"), QStringLiteral("X-Call-Queue"),
                                 QStringLiteral("X-Queue")};
  return names;
}

// Keeps insertion order, which callers rely on: the first entry of a list is taken as the best
// one.
void addUnique(QStringList& list, const QString& text) {
  if (!text.isEmpty() && !list.contains(text)) list << text;
}

// Group 1 of every match, trimmed and non-empty.
QStringList capturesOf(const QRegularExpression& pattern, const QString& text) {
  QStringList out;
  for (auto it = pattern.globalMatch(text); it.hasNext();) {
    const QString found = it.next().captured(1).trimmed();
    if (!found.isEmpty()) out << found;
  }
  return out;
}

QString digitsOf(const QString& text) {
  QString out;
  for (const QChar c : text)
    if (c.isDigit()) out += c;
  return out;
}

// Every maximal run of digits: a number is found only where it stands whole, never spliced across fields.
QStringList digitRuns(const QStringList& texts) {
  static const QRegularExpression run(QStringLiteral("\\d+"));
  QStringList runs;
  for (const QString& text : texts)
    for (auto it = run.globalMatch(text); it.hasNext();) runs << it.next().captured(0);
  return runs;
}

// The digits must lie inside a single run: 5125550100 is found in 0015125550100.
bool anyRunContains(const QStringList& runs, const QString& digits) {
  for (const QString& r : runs)
    if (r.contains(digits)) return true;
  return false;
}

// Plain equality comes first so that users without digits, such as "alice", can still match. The
// digit test keeps such texts away from the phone comparison.
bool sameNumber(const QString& a, const QString& b) {
  return a == b || (!digitsOf(a).isEmpty() && phoneNumberMatches(a, b));
}

}  // namespace

// Route "100" with code "acme" gives "100" and "acme100". An empty route gives nothing, because
// the code alone identifies no user.
QStringList QueueAccount::identityUserParts(const QString& extensionRoute, const QString& organizationCode) {
  QStringList parts;
  const QString route = extensionRoute.trimmed();
  if (route.isEmpty()) return parts;
  parts << route;
  if (!organizationCode.trimmed().isEmpty()) parts << organizationCode.trimmed() + route;
  return parts;
}

// Goes from strict to loose: "<sip:200@pbx>" gives 200 and "support" passes as a plain token. Text
// with spaces fails the token test and is reduced to a number, which is dropped when shorter than
// three characters.
std::optional<QString> sipUserFromHeaderValue(const QString& value) {
  if (const auto m = sipUserPattern().match(value); m.hasMatch()) {
    const QString user = m.captured(1).trimmed();
    if (!user.isEmpty()) return user;
  }
  static const QRegularExpression token(QStringLiteral("^[+\\w.-]+$"));
  const QString text = value.trimmed();
  if (!text.isEmpty() && text.size() <= 64 && token.match(text).hasMatch()) return text;
  const QString number = remoteNumberOf(text);
  if (number.size() >= 3) return number;
  return std::nullopt;
}

std::optional<QString> usableQueueDisplayName(const std::optional<QString>& text) {
  // The dereference below depends on this check turning away an absent text.
  if (!isUsefulFromDisplay(text)) return std::nullopt;
  return text->trimmed();
}

// Splits a "queue - number" display into its parts and returns the name part. Text without that
// shape gives nothing, so a plain "Support" is left for usableQueueDisplayName() to judge.
std::optional<QString> queueNameFromFromDisplayName(const std::optional<QString>& text,
                                                    const std::optional<QString>& callerNumber,
                                                    bool ignorePhoneLikeCompound) {
  if (!ContactPhoneUtils::isUsableDisplayName(text)) return std::nullopt;
  QString display = text->trimmed();
  // The length test stops a lone quote from counting as both the opening and the closing one.
  if (display.size() >= 2 && display.startsWith(QLatin1Char('"')) && display.endsWith(QLatin1Char('"')))
    display = display.mid(1, display.size() - 2).trimmed();
  if (const std::optional<QString> name = sipDisplayNameFromHeaderValue(display)) display = *name;
  if (!ignorePhoneLikeCompound && ContactPhoneUtils::looksLikePhoneNumber(display)) return std::nullopt;
  // The name is matched lazily, up to the first dash after which only phone characters remain:
  // "A-Team - 100" splits into "A-Team" and "100", because "Team - 100" is no number.
  static const QRegularExpression compound(QStringLiteral("^(.+?)\\s*-\\s*(\\+?[\\d\\s\\-().]+)\\s*$"));
  const auto m = compound.match(display);
  if (!m.hasMatch()) return std::nullopt;
  const QString name = m.captured(1).trimmed();
  const QString number = m.captured(2).trimmed();
  // Two numbers joined by a dash name no queue.
  if (name.isEmpty() || ContactPhoneUtils::looksLikePhoneNumber(name) || !ContactPhoneUtils::isUsableDisplayName(name))
    return std::nullopt;
  const QString caller = callerNumber.value_or(QString()).trimmed();
  if (!caller.isEmpty() && !number.isEmpty() && !phoneNumberMatches(number, caller))
    logDebug(QStringLiteral("[CallManager] From queue parse: trailing %1 differs from caller %2 (queue %3)")
                 .arg(number, caller, name));
  return name;
}

QStringList fromDisplayCandidates(const SipCallView& call, const std::optional<QString>& extra) {
  QStringList out;
  // Each text goes in whole, then again as the display name found inside it, so the raw form comes
  // before the extracted one.
  const auto add = [&out](const std::optional<QString>& text) {
    if (!text) return;
    const QString trimmed = text->trimmed();
    addUnique(out, trimmed);
    if (const std::optional<QString> name = sipDisplayNameFromHeaderValue(trimmed)) addUnique(out, *name);
  };
  add(extra);
  add(call.remoteDisplayName);
  if (const std::optional<SipRequestView>& r = call.request) {
    add(r->fromDisplayName);
    add(r->from);
    add(r->header(QStringLiteral("From")));
    add(r->header(QStringLiteral("f")));
    // Multiline mode lets the anchors match at each header line. Values already added through the
    // parsed fields are dropped by addUnique().
    static const QRegularExpression fromLine(QStringLiteral("^(?:From|f)\\s*:\\s*(.+)$"),
                                             QRegularExpression::CaseInsensitiveOption |
                                                 QRegularExpression::MultilineOption);
    for (const QString& value : capturesOf(fromLine, r->headerSection())) add(value);
  }
  return out;
}

std::optional<QString> queueNameFromSipFrom(const SipCallView& call, const std::optional<QString>& callerNumber) {
  // The caller number only feeds the mismatch log; it has no influence on which candidate wins.
  const QString caller = callerNumber.value_or(remoteNumberOf(call.remoteIdentity));
  for (const QString& candidate : fromDisplayCandidates(call))
    if (std::optional<QString> name = queueNameFromFromDisplayName(candidate, caller)) return name;
  return std::nullopt;
}

// Collects single users and numbers in `candidates` and whole values in `texts`, then tests each
// DID against both. The queue loop is the outer one, so an earlier queue found by its digits wins
// over a later one whose DID equals a candidate.
std::optional<QString> queueNameMatchingInvite(const QList<CallQueuesModel>& queues, const SipCallView& call) {
  if (queues.isEmpty()) return std::nullopt;
  QStringList candidates;
  QStringList texts;
  const auto add = [&](const std::optional<QString>& text) {
    if (!text || text->trimmed().isEmpty()) return;
    const QString trimmed = text->trimmed();
    texts << trimmed;
    for (const QString& user : capturesOf(sipUserPattern(), trimmed)) addUnique(candidates, user);
    for (const QString& number : capturesOf(telPattern(), trimmed)) addUnique(candidates, number);
    if (const std::optional<QString> user = sipUserFromHeaderValue(trimmed)) addUnique(candidates, *user);
    addUnique(candidates, trimmed);
  };
  add(call.localIdentity);
  add(call.remoteIdentity);
  if (const std::optional<SipRequestView>& r = call.request) {
    add(r->requestUri);
    add(r->requestUriUser);
    add(r->to);
    add(r->toUser);
    add(r->from);
    for (const QString& name : calledNumberHeaders() + queueNameHeaders()) add(r->header(name));
    add(r->headerSection());
  }
  // A number written "(512) 555-0100" yields the runs 512, 555 and 0100, so only a candidate can
  // match it, not the run search below.
  const QStringList runs = digitRuns(texts);
  for (const CallQueuesModel& queue : queues) {
    const std::optional<QString> name = usableQueueDisplayName(queue.name);
    // A match on a queue without a usable name would give nothing to show, so it is passed over
    // and the search goes on.
    if (!name) continue;
    for (const DidModel& did : queue.dids) {
      const QString number = did.number.trimmed();
      if (number.isEmpty()) continue;
      for (const QString& candidate : candidates) {
        if (!digitsOf(candidate).isEmpty() && phoneNumberMatches(candidate, number)) {
          logInfo(QStringLiteral("[CallManager] Queue matched via invite candidate queue=%1 did=%2 candidate=%3")
                      .arg(*name, number, candidate));
          return name;
        }
      }
      const QString digits = digitsOf(number);
      // Seven digits are the least for a search inside runs; a short DID such as 100 would
      // otherwise be found in 51005.
      if (digits.size() >= 7 && anyRunContains(runs, digits)) {
        logInfo(QStringLiteral("[CallManager] Queue matched via invite haystack queue=%1 did=%2").arg(*name, number));
        return name;
      }
      // Covers a country code missing from the INVITE: DID 15125550100 is not within the run
      // 5125550100, but its last ten digits are.
      if (digits.size() >= 10 && anyRunContains(runs, digits.right(10))) {
        logInfo(QStringLiteral("[CallManager] Queue matched via invite last10 queue=%1 did=%2").arg(*name, number));
        return name;
      }
    }
  }
  return std::nullopt;
}

// Gathers every called number that passes addDid() and the first usable queue name. The numbers
// may belong to no known queue; the caller matches them later.
InviteQueueHint queueHintFromSipInvite(const SipCallView& call, const QueueAccount& account) {
  InviteQueueHint hint;
  QStringList names;
  const QString caller = call.remoteIdentity.trimmed();
  const auto isOwnOrCaller = [&](const QString& n) {
    for (const QString& own : account.ownIdentities)
      if (sameNumber(n, own)) return true;
    // An empty remote identity is skipped, so it cannot count as the caller.
    return !caller.isEmpty() && sameNumber(n, caller);
  };
  const auto isKnownQueueDid = [&](const QString& n) {
    if (digitsOf(n).isEmpty()) return false;
    for (const CallQueuesModel& queue : account.queues)
      for (const DidModel& did : queue.dids)
        if (phoneNumberMatches(did.number, n)) return true;
    return false;
  };
  const auto addDid = [&](const QString& n) {
    if (n.isEmpty()) return;
    // The account's own extension and the caller's number say nothing about the queue and are
    // dropped, unless the number is a known queue DID. With own identity 100 and no such DID, a
    // request to 100 adds nothing.
    if (isKnownQueueDid(n) || !isOwnOrCaller(n)) addUnique(hint.calledNumbers, n);
  };
  const auto considerDid = [&](const std::optional<QString>& text) {
    if (!text) return;
    const QStringList found = capturesOf(sipUserPattern(), *text) + capturesOf(telPattern(), *text);
    for (const QString& n : found) addDid(n);
    // The looser reading runs only when the text holds no sip: or tel: URI, so words around a URI
    // are not taken for a number.
    if (found.isEmpty())
      if (const std::optional<QString> user = sipUserFromHeaderValue(*text)) addDid(*user);
  };
  const auto addName = [&names](const std::optional<QString>& text) {
    if (const std::optional<QString> usable = usableQueueDisplayName(text)) addUnique(names, *usable);
  };

  // The order of the addName() calls decides the result, as the first name is kept: From display,
  // queue headers, called-number headers, then the raw header lines.
  addName(queueNameFromSipFrom(call, sipUserFromHeaderValue(caller).value_or(caller)));
  considerDid(call.localIdentity);
  if (const std::optional<SipRequestView>& r = call.request) {
    considerDid(r->requestUriUser);
    considerDid(r->requestUri);
    considerDid(r->toUser);
    considerDid(r->to);
    for (const QString& name : queueNameHeaders()) addName(r->header(name));
    for (const QString& name : calledNumberHeaders()) {
      const std::optional<QString> value = r->header(name);
      if (!value) continue;
      addName(sipDisplayNameFromHeaderValue(*value));
      considerDid(value);
    }
    // Goes over values already seen above; addUnique() absorbs the repeats. Headers that name the
    // caller can come through here too, which is why addDid() filters.
    for (const auto& [name, values] : r->headers)
      for (const QString& value : values) considerDid(value);
    const QString headers = r->headerSection();
    considerDid(headers);
    static const QRegularExpression queueLine(QStringLiteral("^(?:X-Queue-Name|X-Call-Queue|X-Queue)\\s*:\\s*(.+)$"),
                                              QRegularExpression::CaseInsensitiveOption |
                                                  QRegularExpression::MultilineOption);
    if (const auto m = queueLine.match(headers); m.hasMatch()) addName(m.captured(1));
  }
  if (!names.isEmpty()) hint.queueName = names.first();
  return hint;
}

std::optional<QString> resolveIncomingQueueName(const QueueAccount& account, const std::optional<QString>& calledDid,
                                                const std::optional<QString>& queueText,
                                                std::optional<qint64> queueId, const SipCallView* call) {
  // The compound form is tried before the whole text, so "Support - 100" gives "Support" and not
  // the full string.
  if (std::optional<QString> name = queueNameFromFromDisplayName(queueText)) return name;
  if (std::optional<QString> name = usableQueueDisplayName(queueText)) return name;
  if (std::optional<QString> name = CallQueueLabel::nameForId(account.queues, queueId)) return name;
  InviteQueueHint hint;
  // `call` may be null; the hint then stays empty and `calledDid` is the only number left to
  // match.
  if (call) {
    if (std::optional<QString> name = queueNameFromSipFrom(*call)) return name;
    if (std::optional<QString> name = queueNameMatchingInvite(account.queues, *call)) return name;
    hint = queueHintFromSipInvite(*call, account);
    if (std::optional<QString> name = usableQueueDisplayName(hint.queueName)) return name;
  }
  // The DID passed in comes ahead of the numbers read from the INVITE.
  QList<std::optional<QString>> candidates{calledDid};
  for (const QString& n : hint.calledNumbers) candidates << n;
  return CallQueueLabel::nameFromCandidates(account.queues, candidates);
}

FromQueue queueFromSipInvite(const std::optional<QString>& callerNumber, const std::optional<QString>& sipName,
                             const SipCallView& call) {
  FromQueue out;
  const QStringList candidates = fromDisplayCandidates(call, sipName);
  // The first candidate is only the starting value. It is replaced below when a candidate names a
  // queue and its display does not look like a phone number.
  if (!candidates.isEmpty()) out.fromDisplay = candidates.first();
  for (const QString& candidate : candidates) {
    const std::optional<QString> queue = queueNameFromFromDisplayName(candidate, callerNumber);
    if (!queue) continue;
    out.queueName = queue;
    const QString display = sipDisplayNameFromHeaderValue(candidate).value_or(candidate);
    if (!ContactPhoneUtils::looksLikePhoneNumber(display)) out.fromDisplay = display;
    // Stops at the first candidate that names a queue, so the display and the queue name come from
    // the same text whenever the display was replaced.
    break;
  }
  logDebug(QStringLiteral("[CallManager] From→queue displayName=%1 callerNumber=%2 fromDisplay=%3 queue=%4")
               .arg(sipName.value_or(QString()), callerNumber.value_or(QString()), out.fromDisplay.value_or(QString()),
                    out.queueName.value_or(QString())));
  return out;
}

}  // namespace tolvane
