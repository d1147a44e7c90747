// Builds an element: `props` are assigned as properties (className,
// textContent, onclick, ...), `children` appended (strings become text).
export function el(tag, props = {}, ...children) {
  const element = document.createElement(tag);
  Object.assign(element, props);
  element.append(...children.filter((child) => child !== null && child !== undefined));
  return element;
}
