// A link from outside the application names an order line and the photo
// server it is on; the shell has checked every part of it. It opens only
// on the server the studio is connected to: a link must not choose where
// the page sends its tokens.

function hostOf(url) {
  try {
    return new URL(url).host;
  } catch {
    return '';
  }
}

// { line } to open for `link` ({ server, orderId, orderLineId, shootRound }),
// or { error } to show; `serverUrl` is the connected server as the host
// normalised it (with its scheme), '' when there is none.
export function linkedLine(link, serverUrl) {
  if (!serverUrl) return { error: `链接里的订单行在照片服务端 ${link.server} 上，请先在“连接设置”里连接它。` };
  const wanted = hostOf(`http://${link.server}`);
  if (!wanted || wanted !== hostOf(serverUrl)) {
    return { error: `链接里的订单行在照片服务端 ${link.server} 上，不是“连接设置”里的这台，没有打开。` };
  }
  return { line: { orderId: link.orderId, orderLineId: link.orderLineId, shootRound: link.shootRound } };
}
