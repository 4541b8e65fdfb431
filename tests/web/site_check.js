// Opens pages of a folder in headless Chromium, served from 127.0.0.1, and lists what is wrong
// with them: a page that does not load, a console or page error, a file that fails to load
// (stylesheet, image), a link to a local page that does not load, a request for a file from
// elsewhere, a script, or a page heavier than the game's web panel should get.
import { createServer } from 'node:http';
import { access, mkdir, readFile } from 'node:fs/promises';
import { constants } from 'node:fs';
import path from 'node:path';
import { chromium } from 'playwright-core';

const CONTENT_TYPES = {
    '.html': 'text/html; charset=utf-8',
    '.css': 'text/css; charset=utf-8',
    '.png': 'image/png',
    '.jpg': 'image/jpeg',
    '.gif': 'image/gif',
    '.svg': 'image/svg+xml',
};

// The game's web panel is small: pages are looked at, and photographed, at about its size.
const PANEL_VIEWPORT = { width: 640, height: 480 };

export const PAGE_BYTES_LIMIT = 50 * 1024;

async function findOnPath(names) {
    for (const dir of (process.env.PATH || '').split(path.delimiter).filter(Boolean)) {
        for (const name of names) {
            const candidate = path.join(dir, name);
            try {
                await access(candidate, constants.X_OK);
                return candidate;
            } catch {
                // not in this folder
            }
        }
    }
    return null;
}

// The system's Chromium: HAVLOK_CHROMIUM names one, otherwise the first on PATH. The sandbox
// stays on, except as root, where Chromium refuses to start with it.
export async function launchChromium() {
    const executablePath = process.env.HAVLOK_CHROMIUM || (await findOnPath(['chromium', 'chromium-browser']));
    if (!executablePath) {
        throw new Error('no chromium on PATH (bash scripts/deps.sh web installs it, or set HAVLOK_CHROMIUM)');
    }
    const isRoot = process.getuid?.() === 0;
    return chromium.launch({
        executablePath,
        headless: true,
        chromiumSandbox: !isRoot,
        args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
               '--disable-component-update', '--disable-sync'],
    });
}

// Serves the files of a folder on a free port of 127.0.0.1; nothing outside the folder.
export async function serveFolder(root) {
    const server = createServer(async (request, response) => {
        const wanted = decodeURIComponent(new URL(request.url, 'http://localhost').pathname);
        const file = path.join(root, path.normalize(wanted));
        if (!file.startsWith(root + path.sep)) {
            response.writeHead(403).end();
            return;
        }
        try {
            const body = await readFile(file);
            const type = CONTENT_TYPES[path.extname(file)] || 'application/octet-stream';
            response.writeHead(200, { 'Content-Type': type, 'Content-Length': body.length }).end(body);
        } catch {
            response.writeHead(404, { 'Content-Type': 'text/plain' }).end('not found');
        }
    });
    await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
    const base = `http://127.0.0.1:${server.address().port}/`;
    return { base, close: () => new Promise((resolve) => server.close(resolve)) };
}

function kindOfFile(request) {
    const type = request.resourceType();
    return type === 'stylesheet' || type === 'image' || type === 'document' ? type : 'request';
}

// Whether a link's target loads, and has the element its #fragment names.
async function checkLink(request, href, origin) {
    const target = new URL(href);
    if (target.origin !== origin) {
        return null; // only links to local pages are ours to check
    }
    const answer = await request.get(target.href.split('#')[0]);
    if (answer.status() !== 200) {
        return `links to ${target.pathname}, which answers ${answer.status()}`;
    }
    const fragment = decodeURIComponent(target.hash.slice(1));
    if (fragment) {
        const text = await answer.text();
        const ids = [...text.matchAll(/\sid="([^"]*)"/g)].map((m) => m[1]);
        if (!ids.includes(fragment)) {
            return `links to ${target.pathname}#${fragment}, which has no element with that id`;
        }
    }
    return null;
}

async function checkPage(context, base, pagePath, options) {
    const problems = [];
    const report = (kind, detail) => problems.push({ page: pagePath, kind, detail });
    const origin = new URL(base).origin;
    const page = await context.newPage();
    const sizes = [];

    page.on('console', (message) => {
        if (message.type() === 'error') {
            report('console', message.text());
        }
    });
    page.on('pageerror', (error) => report('pageerror', error.message));
    page.on('requestfailed', (request) => {
        // Requests for other sites are stopped on purpose below and reported there.
        if (new URL(request.url()).origin === origin) {
            report(kindOfFile(request), `${request.url()} did not load: ${request.failure()?.errorText}`);
        }
    });
    page.on('response', (response) => {
        if (response.status() >= 400) {
            report(kindOfFile(response.request()), `${response.url()} did not load: ${response.status()}`);
        }
        sizes.push(response.body().then((body) => body.length, () => 0));
    });
    await page.route('**/*', (route) => {
        const url = route.request().url();
        if (new URL(url).origin === origin) {
            return route.continue();
        }
        report('outside', `asks for ${url}`);
        return route.abort();
    });

    try {
        const response = await page.goto(base + pagePath, { waitUntil: 'load', timeout: 15000 });
        if (!response || response.status() !== 200) {
            report('load', `answered ${response ? response.status() : 'nothing'}`);
        }
    } catch (error) {
        report('load', error.message.split('\n')[0]);
        await page.close();
        return problems;
    }

    const found = await page.evaluate(() => ({
        links: [...document.querySelectorAll('a[href]')].map((a) => a.href),
        // Also an image that arrived but cannot be shown.
        brokenImages: [...document.images].filter((img) => !img.complete || img.naturalWidth === 0)
            .map((img) => img.currentSrc || img.src),
        scripts: document.scripts.length,
    }));
    for (const src of found.brokenImages) {
        report('image', `${src} is not shown`);
    }
    if (found.scripts > 0) {
        report('script', `has ${found.scripts} script(s); the help pages need none`);
    }
    for (const href of new Set(found.links)) {
        const broken = await checkLink(context.request, href, origin);
        if (broken) {
            report('link', broken);
        }
    }

    const bytes = (await Promise.all(sizes)).reduce((sum, size) => sum + size, 0);
    if (bytes > options.maxBytes) {
        report('size', `${bytes} bytes with its files, more than ${options.maxBytes}`);
    }
    if (options.screenshotDir) {
        await page.screenshot({ path: path.join(options.screenshotDir, path.basename(pagePath, '.html') + '.png'),
                                fullPage: true });
    }
    await page.close();
    return problems;
}

// Checks each page (paths relative to root, as under the site's address) and returns the problems.
export async function checkSite(browser, root, pagePaths, { screenshotDir = null, maxBytes = PAGE_BYTES_LIMIT } = {}) {
    const server = await serveFolder(path.resolve(root));
    const context = await browser.newContext({ viewport: PANEL_VIEWPORT });
    if (screenshotDir) {
        await mkdir(screenshotDir, { recursive: true });
    }
    try {
        const problems = [];
        for (const pagePath of pagePaths) {
            problems.push(...(await checkPage(context, server.base, pagePath, { screenshotDir, maxBytes })));
        }
        return problems;
    } finally {
        await context.close();
        await server.close();
    }
}
