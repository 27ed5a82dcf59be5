// kx98 as an ES module: import kx98 from './kx98.mjs'. Loads the classic script, which
// defines the global.
const here = new URL('./kx98.js', import.meta.url).href;
await new Promise((resolve, reject) => {
  if (globalThis.kx98) return resolve();
  const s = document.createElement('script');
  s.src = here;
  s.onload = resolve;
  s.onerror = () => reject(new Error('kx98: cannot load ' + here));
  document.head.appendChild(s);
});
export default globalThis.kx98;
export const mount = (canvas, options) => globalThis.kx98.mount(canvas, options);
