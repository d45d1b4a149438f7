// An EventSource the tests drive by hand: each fire() delivers one event to its listeners.
export class FakeSource {
  handlers = new Map<string, Set<(ev: MessageEvent) => void>>();
  closed = false;
  readyState = 0;
  addEventListener(name: string, fn: (ev: MessageEvent) => void) {
    if (!this.handlers.has(name)) this.handlers.set(name, new Set());
    this.handlers.get(name)!.add(fn);
  }
  removeEventListener(name: string, fn: (ev: MessageEvent) => void) {
    this.handlers.get(name)?.delete(fn);
  }
  close() {
    this.closed = true;
    this.readyState = 2;
  }
  fire(name: string, data = '{}') {
    if (name === 'open') this.readyState = 1;
    for (const fn of this.handlers.get(name) ?? []) fn({ data } as MessageEvent);
  }
}
