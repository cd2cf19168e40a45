// The page side of the late-bound document access (platform/document.cpp). It runs in the
// program's own script world, so the page's scripts can neither see nor change it. Installed
// when a document is asked for; handles live in a map until released.
(function () {
  if (window.__kefanObjects) return;
  var objects = new Map();
  var next = 1;
  // Every handing-out is a reference of its own, released on its own.
  function handle(value) {
    objects.set(next, value);
    return next++;
  }
  function memberOf(target, name) {
    if (name in target) return name;
    var lower = name.toLowerCase();
    for (var o = target; o; o = Object.getPrototypeOf(o)) {
      var names = Object.getOwnPropertyNames(o);
      for (var i = 0; i < names.length; i++) if (names[i].toLowerCase() === lower) return names[i];
    }
    return null;
  }
  function fireEvent(element, name) {
    var type = String(name).replace(/^on/i, '').toLowerCase();
    var event;
    if (/^key/.test(type)) event = new KeyboardEvent(type, {bubbles: true, cancelable: true});
    else if (type === 'blur' || type === 'focus') event = new FocusEvent(type);
    else if (/^(mouse|click|dblclick)/.test(type))
      event = new MouseEvent(type, {bubbles: true, cancelable: true});
    else event = new Event(type, {bubbles: true, cancelable: true});
    return element.dispatchEvent(event);
  }
  function toPage(value) {
    if (value.kind === 'object') {
      if (!objects.has(value.object)) throw new Error('released');
      return objects.get(value.object);
    }
    return value.value;
  }
  function fromPage(value) {
    if (value === null || value === undefined) return {kind: 'null'};
    switch (typeof value) {
      case 'string': return {kind: 'text', value: value};
      case 'number': return {kind: 'number', value: value};
      case 'boolean': return {kind: 'bool', value: value};
      case 'object': case 'function': return {kind: 'object', object: handle(value)};
      default: return {kind: 'text', value: String(value)};
    }
  }
  function isObject(value) {
    return value !== null && (typeof value === 'object' || typeof value === 'function');
  }
  // A text as a property read hands it over, or null where that read gives no text.
  function textOf(value) {
    if (value === null || value === undefined) return null;
    switch (typeof value) {
      case 'string': return value;
      case 'number': case 'boolean': case 'object': case 'function': return null;
      default: return String(value);
    }
  }
  // A whole walk over a collection in one call. Each step does what a single get or call
  // would, and a step that fails is an item without the member, as it would be step by step.
  function find(collection, request) {
    var count = 0;
    try {
      var lengthName = memberOf(collection, 'length');
      if (lengthName !== null && typeof collection[lengthName] === 'number') count = collection[lengthName];
    } catch (e) {}
    var matches = 0;
    for (var i = 0; i < count; i++) {
      var item = null;
      try {
        var itemName = memberOf(collection, 'item');
        if (itemName !== null && typeof collection[itemName] === 'function') item = collection[itemName](i);
      } catch (e) { item = null; }
      if (!isObject(item)) continue;
      var text = null;
      try {
        var name = memberOf(item, request.member);
        if (name !== null) text = textOf(item[name]);
      } catch (e) { text = null; }
      if (text === null) text = '';
      var lowered = text.replace(/[A-Z]/g, function (c) { return c.toLowerCase(); });
      if (request.args.indexOf(lowered) >= 0 && ++matches === request.ordinal) return fromPage(item);
    }
    return {kind: 'null'};
  }
  window.__kefanObjects = function (request) {
    try {
      if (request.op === 'document') return fromPage(document);
      if (request.op === 'release') { objects.delete(request.object); return {kind: 'null'}; }
      var target = objects.get(request.object);
      if (target === undefined) return {kind: 'empty'};
      if (request.op === 'find') return find(target, request);
      var name = memberOf(target, request.member);
      if (request.op === 'call' && name === null && request.member.toLowerCase() === 'fireevent' &&
          target instanceof Element) {
        return fromPage(fireEvent(target, toPage(request.args[0])));
      }
      if (name === null) return {kind: 'empty'};
      if (request.op === 'get') return fromPage(target[name]);
      if (request.op === 'put') { target[name] = toPage(request.args[0]); return {kind: 'bool', value: true}; }
      if (request.op === 'call') {
        if (typeof target[name] !== 'function') return {kind: 'empty'};
        return fromPage(target[name].apply(target, request.args.map(toPage)));
      }
    } catch (e) {}
    return {kind: 'empty'};
  };
})();
