// Description HTML comes sanitised from the back end, but it is still never handed to innerHTML:
// it is parsed into an inert document, walked through an allowlist and rebuilt as virtual nodes.

/** The part of a DOM node the walk needs; real DOM nodes fit it, tests build plain objects. */
export interface DomLike {
  nodeType: number;
  nodeName: string;
  nodeValue: string | null;
  childNodes: ArrayLike<DomLike>;
  attributes?: ArrayLike<{ name: string; value: string }>;
}

export type SafeNode = string | { tag: string; attrs: Record<string, string>; children: SafeNode[] };

const TEXT_NODE = 3;
const ELEMENT_NODE = 1;
const MAX_DEPTH = 64;

const KEEP = new Set([
  'a', 'b', 'strong', 'i', 'em', 'u', 's', 'strike', 'del', 'ins', 'sub', 'sup', 'small', 'p', 'br', 'hr',
  'div', 'span', 'blockquote', 'pre', 'code', 'ul', 'ol', 'li', 'table', 'thead', 'tbody', 'tr', 'th', 'td',
  'h1', 'h2', 'h3', 'h4', 'h5', 'h6', 'img', 'details', 'summary', 'figure', 'figcaption',
]);
const RENAME: Record<string, string> = { font: 'span', center: 'div', big: 'span', tt: 'code' };
// Their content is not text for the reader, or could become active: dropped whole.
const DROP = new Set([
  'script', 'style', 'iframe', 'frame', 'frameset', 'object', 'embed', 'applet', 'template', 'noscript',
  'textarea', 'select', 'option', 'form', 'input', 'button', 'svg', 'math', 'link', 'meta', 'base', 'head', 'title',
  'audio', 'video', 'source', 'track', 'canvas', 'portal',
]);
const STYLE_PROPS = new Set(['color', 'background-color', 'text-align', 'font-size', 'font-weight', 'font-style', 'text-decoration']);
const SAFE_STYLE_VALUE = /^[#a-z0-9 .,%()-]+$/i;
const FONT_SIZES: Record<string, string> = { '1': 'x-small', '2': 'small', '3': 'medium', '4': 'large', '5': 'x-large', '6': 'xx-large', '7': 'xxx-large' };

export function safeHref(url: string): string | null {
  const u = url.trim();
  return /^https?:\/\/[^\s"'<>]+$/i.test(u) ? u : null;
}

function safeImageSrc(url: string): string | null {
  const u = url.trim();
  return /^data:image\/(png|jpeg|gif|webp);base64,[a-z0-9+/=\s]+$/i.test(u) ? u : null;
}

export function safeStyle(text: string): string {
  const out: string[] = [];
  for (const decl of text.split(';')) {
    const at = decl.indexOf(':');
    if (at < 0) continue;
    const prop = decl.slice(0, at).trim().toLowerCase();
    const value = decl.slice(at + 1).trim();
    if (!STYLE_PROPS.has(prop) || !SAFE_STYLE_VALUE.test(value) || /url|expression|var/i.test(value)) continue;
    out.push(`${prop}: ${value}`);
  }
  return out.join('; ');
}

function attrMap(node: DomLike): Map<string, string> {
  const m = new Map<string, string>();
  const list = node.attributes;
  if (!list) return m;
  for (let i = 0; i < list.length; i++) m.set(list[i].name.toLowerCase(), list[i].value);
  return m;
}

function cleanAttrs(tag: string, source: string, a: Map<string, string>): Record<string, string> | SafeNode {
  const out: Record<string, string> = {};
  const styles: string[] = [];
  const style = a.get('style');
  if (style) {
    const s = safeStyle(style);
    if (s) styles.push(s);
  }
  const align = (a.get('align') ?? '').toLowerCase();
  if (['left', 'right', 'center', 'justify'].includes(align)) styles.push(`text-align: ${align}`);
  if (source === 'center') styles.push('text-align: center');
  if (source === 'font') {
    const color = a.get('color') ?? '';
    if (color && SAFE_STYLE_VALUE.test(color) && !/url|expression/i.test(color)) styles.push(`color: ${color}`);
    const size = FONT_SIZES[(a.get('size') ?? '').trim()];
    if (size) styles.push(`font-size: ${size}`);
  }
  if (styles.length > 0) out.style = styles.join('; ');
  if (tag === 'a') {
    const href = safeHref(a.get('href') ?? '');
    if (href) out.href = href;
  }
  if (tag === 'td' || tag === 'th') {
    for (const k of ['colspan', 'rowspan']) {
      const v = a.get(k);
      if (v && /^\d{1,3}$/.test(v)) out[k] = v;
    }
  }
  if (tag === 'img') {
    const src = a.get('src') ?? '';
    const alt = a.get('alt') ?? '';
    const inline = safeImageSrc(src);
    if (!inline) {
      // Remote images are not loaded inside the app: one whose local copy is known is shown from
      // it (SafeHtml), any other stays a link that says what it is.
      const href = safeHref(src);
      if (!href) return alt ? alt : '';
      const attrs: Record<string, string> = { href, class: 'remote-image' };
      // The width the description asks for ([img=350]), kept for a picture shown from its local copy.
      const width = a.get('width');
      if (width && /^\d{1,4}$/.test(width)) attrs['data-width'] = width;
      return { tag: 'a', attrs, children: [alt || `picture on ${new URL(href).hostname}`] };
    }
    out.src = inline;
    if (alt) out.alt = alt;
    for (const k of ['width', 'height']) {
      const v = a.get(k);
      if (v && /^\d{1,4}$/.test(v)) out[k] = v;
    }
  }
  return out;
}

/** Rebuilds the children of a parsed node through the allowlist. */
export function sanitizeChildren(node: DomLike, depth = 0): SafeNode[] {
  const out: SafeNode[] = [];
  if (depth > MAX_DEPTH) return out;
  for (let i = 0; i < node.childNodes.length; i++) {
    const c = node.childNodes[i];
    if (c.nodeType === TEXT_NODE) {
      if (c.nodeValue) out.push(c.nodeValue);
      continue;
    }
    if (c.nodeType !== ELEMENT_NODE) continue;
    const source = c.nodeName.toLowerCase();
    if (DROP.has(source)) continue;
    const tag = RENAME[source] ?? source;
    if (!KEEP.has(tag)) {
      out.push(...sanitizeChildren(c, depth + 1));
      continue;
    }
    const attrs = cleanAttrs(tag, source, attrMap(c));
    if (typeof attrs === 'string' || 'tag' in attrs) {
      if (attrs !== '') out.push(attrs as SafeNode);
      continue;
    }
    const children = tag === 'br' || tag === 'hr' || tag === 'img' ? [] : sanitizeChildren(c, depth + 1);
    out.push({ tag, attrs, children });
  }
  return out;
}

/** Parses HTML without running or loading anything and returns the allowed tree. */
export function sanitizeHtml(html: string): SafeNode[] {
  if (!html.trim() || typeof DOMParser === 'undefined') return html ? [html] : [];
  const doc = new DOMParser().parseFromString(html, 'text/html');
  return sanitizeChildren(doc.body as unknown as DomLike);
}
