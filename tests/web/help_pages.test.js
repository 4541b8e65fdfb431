// make web-test: the help pages in headless Chromium, and a faulty page to show that the checks
// catch what they are for. Screenshots of the help pages go to build/web-test/.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { checkSite, launchChromium } from './site_check.js';

const here = path.dirname(fileURLToPath(import.meta.url));
const repository = path.resolve(here, '..', '..');

// The pages the plug-in opens in the game's web panel, by their paths under the site's address.
const HELP_PAGES = ['help/disclaimer.html', 'help/havlok.html', 'help/upgrades.html', 'help/commands.html',
                    'help/acronyms.html'];

let browser;
before(async () => {
    browser = await launchChromium();
});
after(async () => {
    await browser?.close();
});

test('every help page loads without errors, with its stylesheet, working links and no outside files', async () => {
    const problems = await checkSite(browser, path.join(repository, 'web'), HELP_PAGES,
                                     { screenshotDir: path.join(repository, 'build', 'web-test') });
    assert.deepEqual(problems, []);
});

test('a faulty page is caught for each of its faults', async () => {
    const problems = await checkSite(browser, path.join(here, 'fixtures'), ['faulty/page.html', 'faulty/other.html'],
                                     { maxBytes: 200 });
    const details = (kind) => problems.filter((p) => p.kind === kind).map((p) => p.detail).join('\n');

    assert.ok(problems.every((p) => p.page === 'faulty/page.html'), JSON.stringify(problems, null, 1));
    assert.match(details('link'), /gone\.html, which answers 404/);
    assert.match(details('link'), /#nowhere, which has no element/);
    assert.doesNotMatch(details('link'), /#here|other\.html/);
    assert.match(details('stylesheet'), /missing\.css did not load: 404/);
    assert.match(details('image'), /missing\.png did not load: 404/);
    assert.match(details('image'), /missing\.png is not shown/);
    assert.match(details('outside'), /fonts\.example\.invalid/);
    assert.match(details('console'), /a console error/);
    assert.match(details('pageerror'), /callingSomethingThatDoesNotExist/);
    assert.match(details('script'), /1 script/);
    assert.match(details('size'), /more than 200/);

    const missing = await checkSite(browser, path.join(here, 'fixtures'), ['faulty/absent.html']);
    assert.deepEqual(missing.map((p) => p.kind).sort(), ['console', 'document', 'load']);
});
