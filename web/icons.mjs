// Draws the page's PNG icons from icon.svg in headless Chromium, into web/:
// icon-192.png and icon-512.png as the icon is, icon-maskable-512.png with
// the icon's marks inside the middle 80 % that every launcher's mask keeps,
// on a square of its background, and apple-touch-icon.png (180 pixels), a
// square too, which iOS rounds itself. They are committed; after a change
// to icon.svg, run it again:
//   node web/icons.mjs build-web/web/npm/node_modules
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const modules = createRequire(join(resolve(process.argv[2] ?? 'build-web/web/npm/node_modules'), 'noop.js'));
const { chromium } = modules('playwright-core');
const svg = readFileSync(join(here, 'icon.svg'), 'utf8');
const background = /<rect [^>]*fill="(#[0-9a-f]+)"/.exec(svg)[1];

// [file, size, how much of the square the icon takes, a square background]
const icons = [
  ['icon-192.png', 192, 1, false],
  ['icon-512.png', 512, 1, false],
  ['icon-maskable-512.png', 512, 0.7, true],
  ['apple-touch-icon.png', 180, 0.85, true],
];

const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', args: ['--no-sandbox'] });
try {
  const page = await browser.newPage();
  for (const [file, size, share, square] of icons) {
    await page.setViewportSize({ width: size, height: size });
    const inner = Math.round(size * share);
    await page.setContent(`<body style="margin:0;width:${size}px;height:${size}px;display:grid;`
      + `place-items:center;background:${square ? background : 'transparent'}">`
      + svg.replace('<svg ', `<svg width="${inner}" height="${inner}" `));
    await page.screenshot({ path: join(here, file), omitBackground: !square });
    console.log(`${file}: ${size}x${size}`);
  }
} finally {
  await browser.close();
}
