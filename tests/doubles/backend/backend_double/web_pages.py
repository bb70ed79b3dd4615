"""Web pages for link previews, under /web: pages with Open Graph and Twitter card tags, a page with a title
only, a moved page (301), a missing one (404), a failing one (500), a slow one that never answers, an oEmbed
endpoint, and images (PNG, SVG). Every request is recorded like the REST ones, so a test can prove that a
link was never fetched."""

import base64

from aiohttp import web


# A 4 x 3 PNG in the accent colour.
PNG = base64.b64decode(
    "iVBORw0KGgoAAAANSUhEUgAAAAQAAAADCAIAAAA7ljmRAAAAEElEQVR4nGO47qgORww4OQAsDA719STO5QAAAABJRU5ErkJggg==")
SVG = (b'<svg xmlns="http://www.w3.org/2000/svg" width="120" height="80" viewBox="0 0 120 80">'
       b'<rect width="120" height="80" rx="10" fill="#D74127"/><circle cx="60" cy="40" r="22" fill="#FFFFFF"/></svg>')

ARTICLE = """<!doctype html><html><head>
<title>Fallback title</title>
<meta property="og:title" content="Quarterly report &amp; outlook">
<meta property="og:description" content="Numbers for the third quarter &#8212; and what comes next.">
<meta property="og:image" content="/web/images/photo.png">
<meta property="og:site_name" content="Example News">
</head><body>Report</body></html>"""

CONTENT_FIRST = """<html><head><meta content="Content comes first" property="og:title"></head></html>"""
TITLE_ONLY = """<html><head><title> Plain &lt;title&gt; page </title></head><body></body></html>"""
NO_PREVIEW = """<html><head></head><body>Nothing to preview</body></html>"""


def add_routes(app, state):
    async def page(html, status=200):
        return web.Response(status=status, body=html.encode(), content_type="text/html", charset="utf-8")

    async def article(request):
        return await page(ARTICLE)

    async def content_first(request):
        return await page(CONTENT_FIRST)

    async def title_only(request):
        return await page(TITLE_ONLY)

    async def no_preview(request):
        return await page(NO_PREVIEW)

    async def moved(request):
        return web.Response(status=301, headers={"Location": "/web/article"})

    async def missing(request):
        return await page("<html><head><title>Not here</title></head></html>", status=404)

    async def broken(request):
        return await page("<html><head><title>Broken</title></head></html>", status=500)

    async def slow(request):
        from .rest import hold  # rest imports this module
        await hold(request)

    async def oembed(request):
        target = request.query.get("url", "")
        if "nothing" in target:
            return web.json_response({"type": "video"})
        return web.json_response({
            "type": "video", "title": "A video about boats", "author_name": "Harbour Films",
            "provider_name": "Vimeo", "thumbnail_url": "https://localhost/web/images/photo.png"})

    async def png(request):
        return web.Response(body=PNG, content_type="image/png")

    async def svg(request):
        return web.Response(body=SVG, content_type="image/svg+xml")

    app.router.add_get("/web/article", article)
    app.router.add_get("/web/content-first", content_first)
    app.router.add_get("/web/title-only", title_only)
    app.router.add_get("/web/no-preview", no_preview)
    app.router.add_get("/web/moved", moved)
    app.router.add_get("/web/missing", missing)
    app.router.add_get("/web/broken", broken)
    app.router.add_get("/web/slow", slow)
    app.router.add_get("/web/oembed", oembed)
    app.router.add_get(r"/web/{video:\d+}", article)
    app.router.add_get("/web/images/photo.png", png)
    app.router.add_get("/web/images/logo.svg", svg)
