import { describe, expect, it } from 'vitest';
import { safeHref, safeStyle, sanitizeChildren, type DomLike } from './sanitize';

// A tiny stand-in for parsed DOM nodes.
const text = (v: string): DomLike => ({ nodeType: 3, nodeName: '#text', nodeValue: v, childNodes: [] });
const el = (name: string, attrs: Record<string, string> = {}, ...kids: DomLike[]): DomLike => ({
  nodeType: 1,
  nodeName: name.toUpperCase(),
  nodeValue: null,
  childNodes: kids,
  attributes: Object.entries(attrs).map(([n, value]) => ({ name: n, value })),
});
const comment: DomLike = { nodeType: 8, nodeName: '#comment', nodeValue: 'x', childNodes: [] };
const root = (...kids: DomLike[]) => el('body', {}, ...kids);

describe('sanitizeChildren', () => {
  it('drops active content with everything inside it', () => {
    const out = sanitizeChildren(
      root(el('script', {}, text('alert(1)')), el('iframe', { src: 'https://x' }), el('svg', {}, el('a', { href: 'https://x' })), el('style', {}, text('*{}')), comment, text('ok')),
    );
    expect(out).toEqual(['ok']);
  });

  it('keeps only allowed attributes', () => {
    const out = sanitizeChildren(root(el('b', { onclick: 'x()', class: 'c', id: 'i', title: 't' }, text('bold'))));
    expect(out).toEqual([{ tag: 'b', attrs: {}, children: ['bold'] }]);
  });

  it.each([
    ['javascript:alert(1)', undefined],
    [' JaVaScRiPt:alert(1)', undefined],
    ['data:text/html,<script>', undefined],
    ['//evil.example/x', undefined],
    ['https://ok.example/a?b=1', 'https://ok.example/a?b=1'],
    ['http://ok.example/"onmouseover="x', undefined],
  ])('link %s', (href, want) => {
    const [a] = sanitizeChildren(root(el('a', { href }, text('t'))));
    expect(typeof a === 'object' ? a.attrs.href : 'not an element').toBe(want);
  });

  it('turns remote images into links and keeps inline ones', () => {
    const out = sanitizeChildren(
      root(
        el('img', { src: 'https://img.example/1.png', alt: 'shot', onerror: 'x()' }),
        el('img', { src: 'data:image/png;base64,iVBORw0KGgo=', width: '320', height: 'x' }),
        el('img', { src: 'javascript:alert(1)', alt: 'bad' }),
        el('img', { src: 'data:image/svg+xml;base64,PHN2Zz4=' }),
        el('img', { src: 'https://i.pixhost.example/images/2.png', width: '350' }),
      ),
    );
    expect(out).toEqual([
      { tag: 'a', attrs: { href: 'https://img.example/1.png', class: 'remote-image' }, children: ['shot'] },
      { tag: 'img', attrs: { src: 'data:image/png;base64,iVBORw0KGgo=', width: '320' }, children: [] },
      'bad',
      // Never the bare address as text where the picture belongs.
      { tag: 'a', attrs: { href: 'https://i.pixhost.example/images/2.png', class: 'remote-image', 'data-width': '350' }, children: ['picture on i.pixhost.example'] },
    ]);
  });

  it('maps old presentational tags and unwraps unknown ones', () => {
    const out = sanitizeChildren(root(el('font', { color: 'red', size: '5' }, text('x')), el('center', {}, text('c')), el('marquee', {}, el('i', {}, text('in')))));
    expect(out).toEqual([
      { tag: 'span', attrs: { style: 'color: red; font-size: x-large' }, children: ['x'] },
      { tag: 'div', attrs: { style: 'text-align: center' }, children: ['c'] },
      { tag: 'i', attrs: {}, children: ['in'] },
    ]);
  });

  it('stops at a nesting limit instead of overflowing', () => {
    let n = text('deep');
    for (let i = 0; i < 10000; i++) n = el('span', {}, n);
    expect(() => sanitizeChildren(root(n))).not.toThrow();
  });
});

describe('safeStyle', () => {
  it.each([
    ['color: red; position: fixed', 'color: red'],
    ['background-color: url(https://x/y)', ''],
    ['color: expression(alert(1))', ''],
    ['font-size: 12px;text-align:center', 'font-size: 12px; text-align: center'],
    ['color: red !important', ''],
    ['color: var(--x)', ''],
  ])('%s', (input, want) => expect(safeStyle(input)).toBe(want));
});

describe('safeHref', () => {
  it('allows only web links', () => {
    expect(safeHref('mailto:a@b')).toBeNull();
    expect(safeHref(' https://a.example ')).toBe('https://a.example');
  });
});
