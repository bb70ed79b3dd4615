/*
 * Lets a caller pick a grammar rule by its text name. A constant array pairs each name with a
 * pointer to a GrammarParser member function, and two structures are built from it on first use: a
 * hash index for the lookup and a list of the names in array order. Both refer back to the array
 * and its string literals, which last as long as the program, so the array is the one place to
 * edit when a rule is added. A found entry holds just a member pointer; the caller supplies the
 * parser object to invoke it on.
 */
#include "grammar_parser/start_rules.h"

#include <unordered_map>

namespace varrow {
namespace {

using P = GrammarParser;

// In grammar order.
constexpr StartRule kStartRules[] = {
    {"CRLF", &P::_parse_CRLF},
    {"DIGIT", &P::_parse_DIGIT},
    {"ALPHA", &P::_parse_ALPHA},
    {"HEXDIG", &P::_parse_HEXDIG},
    {"WSP", &P::_parse_WSP},
    {"OCTET", &P::_parse_OCTET},
    {"DQUOTE", &P::_parse_DQUOTE},
    {"SP", &P::_parse_SP},
    {"HTAB", &P::_parse_HTAB},
    {"alphanum", &P::_parse_alphanum},
    {"reserved", &P::_parse_reserved},
    {"unreserved", &P::_parse_unreserved},
    {"mark", &P::_parse_mark},
    {"escaped", &P::_parse_escaped},
    {"LWS", &P::_parse_LWS},
    {"SWS", &P::_parse_SWS},
    {"HCOLON", &P::_parse_HCOLON},
    {"TEXT_UTF8_TRIM", &P::_parse_TEXT_UTF8_TRIM},
    {"TEXT_UTF8char", &P::_parse_TEXT_UTF8char},
    {"UTF8_NONASCII", &P::_parse_UTF8_NONASCII},
    {"UTF8_CONT", &P::_parse_UTF8_CONT},
    {"LHEX", &P::parse_LHEX},
    {"token", &P::_parse_token},
    {"token_nodot", &P::_parse_token_nodot},
    {"separators", &P::parse_separators},
    {"word", &P::_parse_word},
    {"STAR", &P::_parse_STAR},
    {"SLASH", &P::_parse_SLASH},
    {"EQUAL", &P::_parse_EQUAL},
    {"LPAREN", &P::_parse_LPAREN},
    {"RPAREN", &P::_parse_RPAREN},
    {"RAQUOT", &P::_parse_RAQUOT},
    {"LAQUOT", &P::_parse_LAQUOT},
    {"COMMA", &P::_parse_COMMA},
    {"SEMI", &P::_parse_SEMI},
    {"COLON", &P::_parse_COLON},
    {"LDQUOT", &P::_parse_LDQUOT},
    {"RDQUOT", &P::_parse_RDQUOT},
    {"comment", &P::parse_comment},
    {"ctext", &P::_parse_ctext},
    {"quoted_string", &P::_parse_quoted_string},
    {"quoted_string_clean", &P::_parse_quoted_string_clean},
    {"qdtext", &P::_parse_qdtext},
    {"quoted_pair", &P::_parse_quoted_pair},
    {"SIP_URI_noparams", &P::_parse_SIP_URI_noparams},
    {"SIP_URI", &P::_parse_SIP_URI},
    {"uri_scheme", &P::_parse_uri_scheme},
    {"uri_scheme_sips", &P::_parse_uri_scheme_sips},
    {"uri_scheme_sip", &P::_parse_uri_scheme_sip},
    {"userinfo", &P::_parse_userinfo},
    {"user", &P::_parse_user},
    {"user_unreserved", &P::_parse_user_unreserved},
    {"password", &P::_parse_password},
    {"hostport", &P::_parse_hostport},
    {"host", &P::_parse_host},
    {"hostname", &P::_parse_hostname},
    {"domainlabel", &P::_parse_domainlabel},
    {"toplabel", &P::_parse_toplabel},
    {"IPv6reference", &P::_parse_IPv6reference},
    {"IPv6address", &P::_parse_IPv6address},
    {"h16", &P::_parse_h16},
    {"ls32", &P::_parse_ls32},
    {"IPv4address", &P::_parse_IPv4address},
    {"dec_octet", &P::_parse_dec_octet},
    {"port", &P::_parse_port},
    {"uri_parameters", &P::_parse_uri_parameters},
    {"uri_parameter", &P::_parse_uri_parameter},
    {"transport_param", &P::_parse_transport_param},
    {"user_param", &P::_parse_user_param},
    {"method_param", &P::_parse_method_param},
    {"ttl_param", &P::_parse_ttl_param},
    {"maddr_param", &P::_parse_maddr_param},
    {"lr_param", &P::_parse_lr_param},
    {"other_param", &P::_parse_other_param},
    {"pname", &P::_parse_pname},
    {"pvalue", &P::_parse_pvalue},
    {"paramchar", &P::_parse_paramchar},
    {"param_unreserved", &P::_parse_param_unreserved},
    {"headers", &P::_parse_headers},
    {"header", &P::_parse_header},
    {"hname", &P::_parse_hname},
    {"hvalue", &P::_parse_hvalue},
    {"hnv_unreserved", &P::_parse_hnv_unreserved},
    // Part B of the grammar (start line, generic URIs, header fields) follows here.
    {"INVITEm", &P::_parse_INVITEm},
    {"ACKm", &P::_parse_ACKm},
    {"OPTIONSm", &P::_parse_OPTIONSm},
    {"BYEm", &P::_parse_BYEm},
    {"CANCELm", &P::_parse_CANCELm},
    {"REGISTERm", &P::_parse_REGISTERm},
    {"SUBSCRIBEm", &P::_parse_SUBSCRIBEm},
    {"NOTIFYm", &P::_parse_NOTIFYm},
    {"REFERm", &P::_parse_REFERm},
    {"Method", &P::_parse_Method},
    {"name_addr", &P::_parse_name_addr},
    {"display_name", &P::_parse_display_name},
    {"Name_Addr_Header", &P::parse_Name_Addr_Header},
    {"generic_param", &P::_parse_generic_param},
    {"gen_value", &P::_parse_gen_value},
};

}  // namespace

// The result points into kStartRules, so it stays valid for the whole run and must not be deleted.
// Case counts: "SIP_URI" is found, "sip_uri" gives null.
const StartRule* findStartRule(std::string_view name) {
  // Built once, on the first call, with the language's guarantee that concurrent first calls wait
  // for it. The map is allocated and never deleted, so a lookup made while other static objects
  // are being destroyed still works.
  static const auto* index = [] {
    auto* m = new std::unordered_map<std::string_view, const StartRule*>();
    // The loop variable has to be a reference: &r must be the address of the array element, not of
    // a copy that dies with the iteration. emplace keeps the first entry of a name, so a second
    // row with the same name would be listed by startRuleNames() but not reached by lookup.
    for (const auto& r : kStartRules) m->emplace(r.name, &r);
    return m;
  }();
  auto it = index->find(name);
  return it == index->end() ? nullptr : it->second;
}

// Each name listed here is one that findStartRule() accepts. Callers share one vector, filled on
// the first call.
const std::vector<std::string_view>& GrammarParser::startRuleNames() {
  // Unlike the index above, this vector is an ordinary static and is destroyed at exit, so the
  // returned reference must not be used after that.
  static const std::vector<std::string_view> names = [] {
    std::vector<std::string_view> v;
    for (const auto& r : kStartRules) v.push_back(r.name);
    return v;
  }();
  return names;
}

}  // namespace varrow
