"""The suite's .php pages, answered by the runner's server.

Each stand-in takes the request (method, path under test/data/, the query and form fields,
the request headers, the body) and gives (status, reason, headers, body). Pages that hold
no PHP code (text.php, testbar.php) are served from the suite's own file instead.
"""
import hashlib
import json
import time
from pathlib import Path


class Request:
    def __init__(self, method, query, form, headers, body, data_dir):
        self.method = method
        self.query = query      # {name: value}, last value wins, as PHP's $_GET
        self.form = form        # $_POST for form-encoded bodies
        self.headers = headers  # the request's headers (an email.message.Message)
        self.body = body        # bytes
        self.data_dir = data_dir

    def param(self, name):
        """$_REQUEST[name]: the form's value over the query's, "" when absent."""
        return self.form.get(name, self.query.get(name, ""))


def reply(body, status=200, reason="OK", headers=None):
    if isinstance(body, str):
        body = body.encode()
    return status, reason, dict(headers or {}), body


JSON_ARRAY = '[ {"name": "John", "age": 21}, {"name": "Peter", "age": 25 } ]'
JSON_OBJECT = '{ "data": {"lang": "en", "length": 25} }'


def echo_query(r, raw_query):
    return reply(raw_query)


def json_page(r, _):
    headers = {"Content-Type": "application/json"} if r.param("header") else {"Content-Type": "text/html"}
    return reply(JSON_ARRAY if r.param("json") else JSON_OBJECT, headers=headers)


def jsonp(r, path_tail):
    callback = r.param("callback") or path_tail
    return reply(callback + "(" + (JSON_ARRAY if r.param("json") else JSON_OBJECT) + ")",
                 headers={"Content-Type": "text/html"})


def name(r, _):
    wait = r.param("wait")
    if wait.isdigit():
        time.sleep(min(int(wait), 10))
    xml = r.param("xml")
    if xml:
        result = "3" if xml == "5-2" else "?"
        return reply(f"<math><calculation>{xml}</calculation><result>{result}</result></math>",
                     headers={"Content-Type": "text/xml"})
    answers = {"foo": "bar", "peter": "pan"}
    if r.param("name") in answers:
        return reply(answers[r.param("name")], headers={"Content-Type": "text/html"})
    return reply('ERROR <script type="text/javascript">ok( true, "name.php executed" );</script>',
                 headers={"Content-Type": "text/html"})


def script(r, _):
    kind = r.param("header")
    headers = {"Content-Type": "text/html"}
    if kind:
        headers["Content-Type"] = "application/ecmascript" if kind == "ecma" else "text/javascript"
    return reply('ok( true, "Script executed correctly." );\n', headers=headers)


def test_page(r, _):
    stamp = f"{time.time_ns()}"
    return reply('html text<br/>\n<script type="text/javascript">/* <![CDATA[ */\n'
                 "testFoo = \"foo\"; jQuery('#foo').html('foo');\n"
                 'ok( true, "test.php executed" );\n/* ]]> */</script>\n'
                 f'<script src="data/testbar.php?{stamp}"></script>\nblabla\n',
                 headers={"Content-Type": "text/html"})


def params_html(r, _):
    post = "".join(f"<b id='{k}'>{v}</b>" for k, v in r.form.items())
    get = "".join(f"<b id='{k}'>{v}</b>" for k, v in r.query.items())
    return reply(f'<div id="post">\n{post}</div>\n<div id="get">\n{get}</div>\n',
                 headers={"Content-Type": "text/html"})


def headers_page(r, _):
    extra = {"Sample-Header": "Hello World", "Empty-Header": "", "Sample-Header2": "Hello World 2"}
    sent = {k.upper().replace("_", "-"): v for k, v in r.headers.items()}
    lines = "".join(f"{key}: {sent[key.upper()]}\n" for key in r.query.get("keys", "").split("_")
                    if key.upper() in sent)
    return reply(lines, headers=extra)


def status_text(r, _):
    return reply("", int(r.query.get("status", "200") or 200), r.query.get("text", ""))


def conditional(header_in, header_out, tag):
    """etag.php and if_modified_since.php: 304 when the client sends the tag back."""
    def page(r, _):
        ts = r.param("ts")
        value = tag(ts)
        sent = r.headers.get(header_in, "")
        if header_in == "If-None-Match":
            sent = sent.split('"')[1] if sent.count('"') >= 2 else ""
        if sent and sent == value:
            return reply("", 304, "Not Modified")
        out = {header_out: f'W/"{value}"' if header_out == "Etag" else value}
        return reply(f"OK: {value}" if sent else "FAIL", headers=out)
    return page


def content_type(r, _):
    return reply(r.param("response"), headers={"Content-Type": r.param("content-type")})


def with_fries_over_jsonp(r, _):
    text = json.dumps((r.data_dir / "with_fries.xml").read_text())
    return reply(f"{r.param('callback')}({text})")


def long_load_script(r, _):
    wait = r.query.get("sleep", "0")
    time.sleep(min(int(wait) if wait.isdigit() else 0, 10))
    return reply("", headers={"Content-Type": "text/javascript"})


def dont_return(r, _):
    time.sleep(30)
    return reply("")


def csp_page(r, _):
    text = (r.data_dir / "support/csp.php").read_text()
    return reply(text[text.index("?>") + 2:].lstrip(),
                 headers={"Content-Type": "text/html",
                          "Content-Security-Policy": "default-src 'self'; report-uri csp-log.php"})


CSP_LOG = {"text": ""}


def csp_log(r, _):
    CSP_LOG["text"] = "error"
    return reply("")


def csp_clean(r, _):
    CSP_LOG["text"] = ""
    return reply("")


PAGES = {
    "echoQuery.php": echo_query,
    "echoData.php": lambda r, _: reply(r.body),
    "json.php": json_page,
    "jsonp.php": jsonp,
    "name.php": name,
    "script.php": script,
    "test.php": test_page,
    "params_html.php": params_html,
    "headers.php": headers_page,
    "statusText.php": status_text,
    "nocontent.php": lambda r, _: reply("", 204, "No Content"),
    "errorWithText.php": lambda r, _: reply("plain text message", 400, "Bad Request"),
    "errorWithJSON.php": lambda r, _: reply('{ "code": 40, "message": "Bad Request" }', 400, "Bad Request",
                                           {"Content-Type": "application/json"}),
    "etag.php": conditional("If-None-Match", "Etag", lambda ts: hashlib.md5(ts.encode()).hexdigest()),
    "if_modified_since.php": conditional("If-Modified-Since", "Last-Modified", lambda ts: ts),
    "atom+xml.php": lambda r, _: reply("<root>\n\t<element />\n</root>\n", headers={"Content-Type": "atom+xml"}),
    "ajax/content-type.php": content_type,
    "ajax/method.php": lambda r, _: reply(r.method),
    "ajax/evalScript.php": lambda r, _: reply(f'ok( "{r.method}" === "GET", "request method is {r.method}" );\n'),
    "with_fries_over_jsonp.php": with_fries_over_jsonp,
    "event/longLoadScript.php": long_load_script,
    "core/dont_return.php": dont_return,
    "support/csp.php": csp_page,
    "support/csp-log.php": csp_log,
    "support/csp-clean.php": csp_clean,
}


def answer(path, raw_query, request):
    """The stand-in's reply for test/data/PATH, or None when there is none.

    jsonp.php also answers as jsonp.php/CALLBACK (the callback in the path)."""
    if path.startswith("jsonp.php/"):
        return jsonp(request, path.split("/", 1)[1])
    if path == "support/csp.log":
        return reply(CSP_LOG["text"])
    page = PAGES.get(path)
    if page is None:
        return None
    return page(request, raw_query)
