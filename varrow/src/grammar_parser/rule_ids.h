/*
 * Gives the grammar rules and the named terminals consecutive integers, counted from 0 in each of
 * the two enums. A parse method passes its own R_ number as the first argument of `rule()` and a
 * token number, or `kNoToken`, as the third. The two ranges overlap and both enums convert to int
 * without a cast, so a number means something only together with its enum: 3 is both R_HEXDIG and
 * T_OCTET.
 */
#pragma once

// One number per grammar rule: the slot of its memo mark, memo switch and memo entries.

namespace varrow {

// No enumerator here has an explicit value, so a rule's number is its place in the list: R_CRLF is
// 0, R_DIGIT is 1. A rule put in the middle moves the numbers of all later ones, and a table
// written out in this order must change with it.
enum Rule : int {
  R_CRLF, R_DIGIT, R_ALPHA, R_HEXDIG, R_WSP, R_OCTET, R_DQUOTE, R_SP, R_HTAB, R_alphanum, R_reserved,
  R_unreserved, R_mark, R_escaped, R_LWS, R_SWS, R_HCOLON, R_TEXT_UTF8_TRIM, R_TEXT_UTF8char, R_UTF8_NONASCII,
  R_UTF8_CONT, R_LHEX, R_token, R_token_nodot, R_separators, R_word, R_STAR, R_SLASH, R_EQUAL, R_LPAREN,
  R_RPAREN, R_RAQUOT, R_LAQUOT, R_COMMA, R_SEMI, R_COLON, R_LDQUOT, R_RDQUOT, R_comment, R_ctext,
  R_quoted_string, R_quoted_string_clean, R_qdtext, R_quoted_pair, R_SIP_URI_noparams, R_SIP_URI, R_uri_scheme,
  R_uri_scheme_sips, R_uri_scheme_sip, R_userinfo, R_user, R_user_unreserved, R_password, R_hostport, R_host,
  R_hostname, R_domainlabel, R_toplabel, R_hosttoken, R_IPv6reference, R_IPv6address, R_h16, R_ls32,
  R_IPv4address, R_dec_octet, R_port, R_uri_parameters, R_uri_parameter, R_transport_param, R_other_transport,
  R_user_param, R_method_param, R_ttl_param, R_maddr_param, R_lr_param, R_other_param, R_pname, R_pvalue,
  R_paramchar, R_param_unreserved, R_headers, R_header, R_hname, R_hvalue, R_hnv_unreserved,
  R_Request_Response, R_Request_Line, R_Request_URI, R_absoluteURI, R_hier_part, R_net_path, R_abs_path,
  R_opaque_part, R_uric, R_uric_no_slash, R_path_segments, R_segment, R_param, R_pchar, R_scheme, R_authority,
  R_srvr, R_reg_name, R_query, R_SIP_Version, R_INVITEm, R_ACKm, R_OPTIONSm, R_BYEm, R_CANCELm, R_REGISTERm,
  R_SUBSCRIBEm, R_NOTIFYm, R_REFERm, R_Method, R_Status_Line, R_Status_Code, R_extension_code,
  R_Reason_Phrase, R_Allow_Events, R_Call_ID, R_Contact, R_contact_param, R_name_addr, R_addr_spec,
  R_display_name, R_contact_params, R_contact_extension, R_c_p_q, R_c_p_expires, R_delta_seconds, R_qvalue,
  R_generic_param, R_gen_value, R_Content_Disposition, R_disp_type, R_disp_param, R_handling_param,
  R_Content_Encoding, R_content_coding, R_Content_Length, R_Content_Type, R_media_type, R_m_type,
  R_discrete_type, R_composite_type, R_extension_token, R_x_token, R_m_subtype, R_m_parameter, R_m_value,
  R_CSeq, R_CSeq_value, R_CSeq_method, R_Expires, R_Event, R_event_type, R_event_package, R_From, R_from_param,
  R_tag_param, R_Max_Forwards, R_Min_Expires, R_Name_Addr_Header, R_Proxy_Authenticate, R_challenge,
  R_other_challenge, R_auth_param, R_auth_param_name, R_digest_cln, R_realm, R_realm_value, R_domain, R_URI,
  R_nonce, R_nonce_value, R_opaque, R_stale, R_algorithm, R_qop_options, R_qop_value, R_Proxy_Require,
  R_option_tag, R_Record_Route, R_rec_route, R_rr_param, R_Reason, R_reason_param, R_reason_cause, R_Require,
  R_Route, R_route_param, R_Subscription_State, R_substate_value, R_subexp_params, R_event_reason_value,
  R_Subject, R_Supported, R_To, R_to_param, R_Via, R_via_param, R_via_params, R_via_ttl, R_via_maddr,
  R_via_received, R_via_branch, R_response_port, R_sent_protocol, R_protocol_name, R_transport, R_sent_by,
  R_via_host, R_via_port, R_ttl, R_WWW_Authenticate, R_Session_Expires, R_s_e_expires, R_s_e_params,
  R_s_e_refresher, R_extension_header, R_header_value, R_message_body, R_uuid_URI, R_uuid, R_hex4, R_hex8,
  // R_call_id and R_Call_ID further up differ only in case, but are separate rules with separate
  // slots.
  R_hex12, R_Refer_To, R_Replaces, R_call_id, R_replaces_param, R_to_tag, R_from_tag, R_early_flag,
  // Last in the list, so its value is the number of rules above it; new rules go before it.
  kRuleCount
};

// Token numbers of the named terminals.
enum TokenNumber : int {
  T_CRLF, T_DIGIT, T_ALPHA, T_OCTET, T_DQUOTE, T_SP, T_HTAB, T_alphanum, T_reserved, T_mark, T_escaped,
  T_UTF8_CONT, T_quoted_pair, T_uri_scheme, T_user_unreserved, T_h16, T_param_unreserved, T_hnv_unreserved,
  T_INVITEm, T_ACKm, T_OPTIONSm, T_BYEm, T_CANCELm, T_REGISTERm, T_SUBSCRIBEm, T_NOTIFYm, T_REFERm, T_uuid,
  T_early_flag,
  // Since 0 is T_CRLF, the mark for no token has to be negative. A name added below this one
  // without a value would get 0 and collide with T_CRLF.
  kNoToken = -1
};

}  // namespace varrow
